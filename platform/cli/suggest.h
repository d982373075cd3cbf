// Spelling suggestions for a word that names no subcommand.
//
// Threading: pure functions over a tree that no one changes meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "platform/cli/command.h"

namespace platform::cli {

// "unknown command \"<word>\" for \"<path>\"", followed, when some shown subcommand of `parent`
// is at most two edits away from the word or starts with it (letter case ignored), by
// "\n\nDid you mean this?\n" and one "\t<name>\n" per such subcommand in name order.
std::string UnknownCommandMessage(const Command& parent, std::string_view word);

// Edits (insertions, deletions, substitutions) between the two texts, letter case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace platform::cli
