// The command group "tshoot": troubleshooting. "log" packs the program's own daily log files
// into one archive, kept in the home folder or uploaded to the service; "feedback" files a
// structured report about the tool itself.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::tshoot {

// The group with its commands log and feedback, in that order.
std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::tshoot
