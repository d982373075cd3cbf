// "meeting update": changes a meeting; apart from the recurring rule, only what is given or set
// is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct UpdateOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::string Subject;
  std::string StartTime;
  std::string EndTime;
  std::string Password;
  std::string Timezone;
  std::int64_t MeetingType = 0;
  std::int64_t OnlyUserJoinType = 0;
  bool AutoInWaitingRoom = false;
  std::int64_t RecurringType = 0;
  std::int64_t UntilType = 0;
  std::int64_t UntilCount = 0;
  std::string UntilDate;
  std::string SubMeetingID;
  std::vector<std::string> Invitees;
  std::string InviteesType;
  std::int64_t WaterMarkType = 0;
  bool AudioWatermark = false;
  std::string AutoRecordType;
  bool AutoASR = false;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
  // The recurring rule: only the sub-meeting's id when one is set (refused together with any
  // recurring flag given), else the rule of the recurring flags.
  tl::expected<platform::json::Object, internal::exception::ConfabError> buildRecurringRule(
      const platform::cli::Command& cmd) const;
  // The invitee list and its strategy code (add 1, remove 2, replace 3) when both invitee flags
  // are given; refused when only one of them is, or for an unknown strategy word.
  tl::expected<void, internal::exception::ConfabError> applyInvitees(
      const platform::cli::Command& cmd, internal::cmdutil::leaf::Call& call) const;
};

std::unique_ptr<platform::cli::Command> newUpdateCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
