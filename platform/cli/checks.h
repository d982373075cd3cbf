// The checks that run after the pre-run hook: required flags, then flag groups.
//
// Threading: as the command tree.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "platform/cli/command.h"

namespace platform::cli {

// "required flag(s) \"a\", \"b\" not set", the missing names in ascending order.
tl::expected<void, std::string> CheckRequiredFlags(const Command& command);

// Groups are judged in ascending order of their names, the required-together groups first, then
// the one-required groups, then the mutually exclusive ones; the first violation is the error.
// A group is judged only when the command sees every one of its flags.
tl::expected<void, std::string> CheckFlagGroups(const Command& command);

}  // namespace platform::cli
