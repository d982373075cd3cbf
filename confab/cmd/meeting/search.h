// "meeting search": meetings by keyword, meeting code or time window; no criterion is required.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct SearchOptions {
  internal::Confab* confab = nullptr;
  std::string Query;
  std::string QueryField;
  std::string MeetingCode;
  std::string From;  // the flag "start"
  std::string To;    // the flag "end"
  std::int64_t PageSize = 0;
  std::string PageToken;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newSearchCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
