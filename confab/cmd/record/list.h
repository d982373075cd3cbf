// "record list": the signed-in user's recordings in a time window, or of one meeting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct ListOptions {
  internal::Confab* confab = nullptr;
  std::string StartTime;
  std::string EndTime;
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  std::string PageToken;
  std::string MeetingID;
  std::string MeetingCode;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newListCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
