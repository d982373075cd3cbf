// Several failures of one step told in one message, for a step that goes on past a failure and
// then names everything it left.
//
// Threading: pure functions.
#pragma once

#include <span>
#include <string>

namespace platform::text {

// The failures in their order, each after the one before and "; ".
std::string JoinFailures(std::span<const std::string> failures);

}  // namespace platform::text
