// "meeting list-ended": the user's ended meetings, by page number or page token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct ListEndedOptions {
  internal::Confab* confab = nullptr;
  std::string StartTime;
  std::string EndTime;
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  std::string PageToken;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newListEndedCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
