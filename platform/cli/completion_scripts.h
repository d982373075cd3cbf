// Shell completion scripts for a command tree. Each script is self-contained: it holds the
// tree's command paths, their subcommands and flags, and never calls the program back.
//
// Threading: pure functions over a tree that no one changes meanwhile.
#pragma once

#include <string>

#include "platform/cli/command.h"

namespace platform::cli {

std::string BashCompletionScript(const Command& root);
std::string ZshCompletionScript(const Command& root);
std::string FishCompletionScript(const Command& root);

}  // namespace platform::cli
