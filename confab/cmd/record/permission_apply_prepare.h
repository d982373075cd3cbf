// "record permission-apply-prepare": a preview of a request for access to a recording; the caller
// commits it after the user has confirmed.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct PermissionApplyPrepareOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::string MeetingRecordID;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newPermissionApplyPrepareCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
