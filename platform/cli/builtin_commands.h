// The commands the parser adds below a root that has subcommands: `help [command]` and
// `completion` with one subcommand per shell.
//
// Threading: as the command tree.
#pragma once

#include <memory>

#include "platform/cli/command.h"

namespace platform::cli {

std::unique_ptr<Command> NewHelpCommand(Command& root);
std::unique_ptr<Command> NewCompletionCommand(Command& root);

}  // namespace platform::cli
