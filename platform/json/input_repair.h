// Rewrites JSON input so that the strict parser underneath reads lossy text the lossy way
// (internal to platform_json): each maximal invalid UTF-8 subsequence becomes U+FFFD, and each
// \u escape of a surrogate that is not part of a high-low pair becomes \ufffd. The repaired
// text remembers what it replaced, so that a place in it can be traced back to the input.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json::internal {

struct RepairedInput {
  // One replaced run: input bytes [from, to) became `length` bytes of the repaired text.
  struct Replacement {
    std::size_t from;
    std::size_t to;
    std::size_t length;
  };

  std::string text;
  std::vector<Replacement> replacements;  // in input order

  // The input bytes that the repaired bytes [begin, end) came from: a replacement cut by either
  // end counts whole. REQUIRES: begin <= end <= text.size().
  std::pair<std::size_t, std::size_t> InputRange(std::size_t begin, std::size_t end) const;
};

// The repaired text, or nothing when `text` needs no change.
std::optional<RepairedInput> RepairInput(std::string_view text);

}  // namespace platform::json::internal
