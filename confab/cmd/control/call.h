// "control call": calls members by open id into a meeting in progress.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::control {

struct CallOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::vector<std::string> Users;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newCallCmd(internal::Confab& confab);

}  // namespace confab::cmd::control
