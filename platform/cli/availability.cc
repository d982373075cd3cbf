/*
 * Decides which commands are offered; IsAvailable and HasAvailableSubcommands call each other, one
 * level further down the tree each time, until a command settles the answer or has no children.
 */
#include "platform/cli/availability.h"

#include <algorithm>

namespace platform::cli {

bool IsHelpCommand(const Command& command) {
  return command.parent() != nullptr && command.parent()->parent() == nullptr &&
         command.name() == "help";
}

bool IsAvailable(const Command& command) {
  if (command.hidden() || IsHelpCommand(command)) return false;
  return command.runnable() || HasAvailableSubcommands(command);
}

bool HasAvailableSubcommands(const Command& command) {
  const auto children = command.commands();
  return std::any_of(children.begin(), children.end(),
                     [](const Command* child) { return IsAvailable(*child); });
}

}  // namespace platform::cli
