// "record search": recordings found by keyword, meeting or time window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

// Flag values for one search; newSearchCmd binds each string and number here to its flag, and Run
// reads them.
struct SearchOptions {
  internal::Confab* confab = nullptr;
  std::string Query;
  std::string QueryField;
  std::string FileType;
  std::string MeetingID;
  std::string MeetingCode;
  // Kept as typed, because Run sends this text and not the parsed time.
  std::string From;
  std::string To;
  std::int64_t PageSize = 0;
  std::string PageToken;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newSearchCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
