// "report participants": who took part in a meeting, with join and leave times, paged by token
// or, through the deprecated flags, by position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::report {

struct ParticipantsOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingId;
  std::string SubMeetingId;
  std::int64_t Pos = -1;
  std::int64_t Size = 0;
  std::string StartTime;
  std::string EndTime;
  std::string PageToken;
  std::int64_t PageSize = 100;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newParticipantsCmd(internal::Confab& confab);

}  // namespace confab::cmd::report
