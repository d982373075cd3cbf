// The command group "control": act on a meeting in progress, calling members into it or
// removing them from it. Every leaf follows the leaf shape of cmdutil::leaf.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::control {

// The group with its commands call and kick, in that order.
std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::control
