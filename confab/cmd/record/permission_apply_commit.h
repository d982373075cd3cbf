// "record permission-apply-commit": files a request for access to a recording, after the user has
// confirmed its preview.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

struct PermissionApplyCommitOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::string MeetingRecordID;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newPermissionApplyCommitCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
