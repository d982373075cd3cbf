// Reading the flags of one command out of the words after its name.
//
// Forms: --name=value, --name value, --name for a switch (--name=false turns it off), -x,
// -xVALUE, -x VALUE, -x=VALUE, several switch shorthands in one word (-abc, where the last may
// take a value), "--" ends the flags; every other word is positional, wherever it stands.
//
// Threading: as the command tree.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "platform/cli/command.h"

namespace platform::cli {

// Sets every flag given among `words` (the flags the command sees) and gives the positional
// words in order. A deprecated flag prints its notice on the command's error stream each time it
// is given. Fails at the first bad word with the parser's message, such as
// "unknown flag: --x" or "flag needs an argument: --x".
tl::expected<Args, std::string> ParseFlags(Command& command, const Args& words);

}  // namespace platform::cli
