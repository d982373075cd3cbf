// "report waiting-room-log": who waited in a meeting's waiting room, paged by token or, through
// the deprecated flag, by page number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::report {

struct WaitingRoomOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingId;
  std::int64_t PageSize = 100;
  std::int64_t Page = 0;
  std::string PageToken;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newWaitingRoomCmd(internal::Confab& confab);

}  // namespace confab::cmd::report
