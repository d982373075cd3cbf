// The command group "report": the participants and the waiting-room log of one meeting. Every
// leaf follows the leaf shape of cmdutil::leaf, with compact output.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::report {

// The group with its commands participants and waiting-room-log, in that order.
std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::report
