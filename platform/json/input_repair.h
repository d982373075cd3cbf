// Rewrites JSON input so that the strict parser underneath reads lossy text the lossy way
// (internal to platform_json): each maximal invalid UTF-8 subsequence becomes U+FFFD, and each
// \u escape of a surrogate that is not part of a high-low pair becomes \ufffd. The repaired
// text remembers what it replaced, so that a place in it can be traced back to the input, and
// which U+FFFD of each string stands for bytes of the input that are not UTF-8 or for a lone
// surrogate's escape, so that a reader that keeps them can put them back into the string read
// (the escape as its own text).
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

  // A string of the input (a member name or a value) that held bytes which are not UTF-8, or
  // the escape of a lone surrogate.
  struct StringWithBytes {
    // Its place among all the strings of the input, counted from 0 in input order.
    std::size_t ordinal;
    // For each U+FFFD the string holds once read, in order: the input bytes it stands for (a
    // lone surrogate's escape text among them), or nothing for a U+FFFD of the input itself
    // (written or escaped).
    std::vector<std::string> bytes;
  };

  std::string text;
  std::vector<Replacement> replacements;            // in input order
  std::vector<StringWithBytes> strings_with_bytes;  // in input order

  // The input bytes that the repaired bytes [begin, end) came from: a replacement cut by either
  // end counts whole. REQUIRES: begin <= end <= text.size().
  std::pair<std::size_t, std::size_t> InputRange(std::size_t begin, std::size_t end) const;
};

// The repaired text, or nothing when `text` needs no change.
std::optional<RepairedInput> RepairInput(std::string_view text);

// Puts the input bytes back in place of the U+FFFD of `read` that stand for them: `read` is the
// string `string` describes, as the parser read it from the repaired text.
void PutBytesBack(const RepairedInput::StringWithBytes& string, std::string& read);

}  // namespace platform::json::internal
