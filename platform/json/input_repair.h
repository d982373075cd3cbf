// Rewrites JSON input so that the strict parser underneath reads lossy text the lossy way
// (internal to platform_json): each maximal invalid UTF-8 subsequence becomes U+FFFD, and each
// \u escape of a surrogate that is not part of a high-low pair becomes \ufffd.
//
// Threading: pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::json::internal {

// The repaired text, or nothing when `text` needs no change.
std::optional<std::string> RepairInput(std::string_view text);

}  // namespace platform::json::internal
