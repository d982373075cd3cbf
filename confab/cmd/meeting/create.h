// "meeting create": schedules a meeting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct CreateOptions {
  // Not owned; has to be set before Run, which dereferences it.
  internal::Confab* confab = nullptr;
  std::string Subject;
  // Kept as typed; Run parses it and EndTime, and a failed parse ends the command before a request
  // is built.
  std::string StartTime;
  std::string EndTime;
  std::string Password;
  std::string Timezone;
  // Run builds a recurring rule only when this is 1; for other values RecurringType, UntilType,
  // UntilCount and UntilDate are ignored.
  std::int64_t MeetingType = 0;
  std::int64_t OnlyUserJoinType = 0;
  bool AutoInWaitingRoom = false;
  std::int64_t RecurringType = 0;
  std::int64_t UntilType = 0;
  std::int64_t UntilCount = 0;
  std::string UntilDate;
  std::vector<std::string> Invitees;
  std::int64_t WaterMarkType = 0;
  bool AudioWatermark = false;
  std::string AutoRecordType;
  bool AutoASR = false;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newCreateCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
