// "record smart-minutes": the smart minutes of one recording file.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct SmartMinutesOptions {
  internal::Confab* confab = nullptr;
  std::string RecordFileId;
  std::string Lang;
  // The file's access password: sent as a query key only, masked in the logged command line.
  std::string Pwd;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newSmartMinutesCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
