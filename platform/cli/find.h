// Finding the command that the words of a command line name.
//
// Threading: as the command tree.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "platform/cli/command.h"

namespace platform::cli {

struct FoundCommand {
  Command* command = nullptr;
  // The words without the command names that led to the command.
  Args rest;
};

struct UnknownCommand {
  // The command below which the word names nothing.
  Command* parent = nullptr;
  std::string message;
};

// Walks down from `root`: at each level the first word that is neither a flag nor a flag's value
// (for the flags that level sees) names the next subcommand, by name or alias; the walk stops at
// "--" or at a word that names none. A command with subcommands and no ArgsRule of its own that
// is left with such a word fails with the unknown-command message and its suggestions.
tl::expected<FoundCommand, UnknownCommand> FindCommand(Command& root, const Args& words);

}  // namespace platform::cli
