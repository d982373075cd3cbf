// The command group "meeting": schedule, change, cancel, read, list and search meetings, and
// read and change their invitees. Every leaf follows the leaf shape of cmdutil::leaf.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::meeting {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
