// "record address": the download addresses of one recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

// Holds the flag values of "record address" and runs the command with them: newAddressCmd binds
// the flags to the fields, and Run later reads them to build the request.
struct AddressOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingRecordID;
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
  std::string PageToken;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newAddressCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
