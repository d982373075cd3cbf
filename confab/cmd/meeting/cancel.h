// "meeting cancel": cancels a meeting, a recurring meeting whole, or one of its sub-meetings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct CancelOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::string SubMeetingID;
  std::int64_t MeetingType = 0;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newCancelCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
