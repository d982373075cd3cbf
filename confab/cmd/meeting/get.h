// "meeting get": one meeting by its id, or by its meeting code when no id is given.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct GetOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::string MeetingCode;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newGetCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
