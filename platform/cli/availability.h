// Which commands help lists and suggestions offer.
//
// Threading: pure functions over a tree that no one changes meanwhile.
#ifndef PLATFORM_CLI_AVAILABILITY_H_
#define PLATFORM_CLI_AVAILABILITY_H_

#include "platform/cli/command.h"

namespace platform::cli {

// The `help` command directly below the root.
bool IsHelpCommand(const Command& command);

// Shown and suggested: not hidden, not the help command, and either runnable or holding an
// available subcommand.
bool IsAvailable(const Command& command);
bool HasAvailableSubcommands(const Command& command);

}  // namespace platform::cli

#endif  // PLATFORM_CLI_AVAILABILITY_H_
