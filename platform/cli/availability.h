// Which commands help lists and suggestions offer.
//
// Threading: pure functions over a tree that no one changes meanwhile.
#pragma once

#include "platform/cli/command.h"

namespace platform::cli {

// The `help` command directly below the root.
bool IsHelpCommand(const Command& command);

// Shown and suggested: not hidden, not the help command, and either runnable or holding an
// available subcommand.
bool IsAvailable(const Command& command);
bool HasAvailableSubcommands(const Command& command);

}  // namespace platform::cli
