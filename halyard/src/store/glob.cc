#include "halyard/src/store/glob.h"

#include <cstddef>
#include <optional>

namespace halyard::store {

namespace {

using Byte = unsigned char;

// Matches one non-star element at pattern[i] against `byte`. Gives the position after the
// element when it accepts the byte, nothing otherwise (also for a malformed element).
std::optional<std::size_t> match_element(std::string_view pattern, std::size_t i, Byte byte) {
  const auto at = [&](std::size_t k) { return static_cast<Byte>(pattern[k]); };
  switch (pattern[i]) {
    case '?':
      return i + 1;
    case '\\':
      if (i + 1 >= pattern.size() || at(i + 1) != byte) return std::nullopt;
      return i + 2;
    case '[': {
      std::size_t k = i + 1;
      bool negated = false;
      if (k < pattern.size() && (pattern[k] == '^' || pattern[k] == '!')) {
        negated = true;
        ++k;
      }
      bool accepted = false;
      while (k < pattern.size() && pattern[k] != ']') {
        const bool is_range =
            k + 2 < pattern.size() && pattern[k + 1] == '-' && pattern[k + 2] != ']';
        if (is_range) {
          if (at(k) <= byte && byte <= at(k + 2)) accepted = true;
          k += 3;
        } else {
          if (at(k) == byte) accepted = true;
          ++k;
        }
      }
      if (k >= pattern.size()) return std::nullopt;  // the pattern ended inside the set
      if (accepted == negated) return std::nullopt;
      return k + 1;
    }
    default:
      if (at(i) != byte) return std::nullopt;
      return i + 1;
  }
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t i = 0;
  std::size_t j = 0;
  // The backtrack point: the pattern position after the latest run of stars, and the text
  // position that run currently starts to absorb from.
  std::optional<std::size_t> star_pattern;
  std::size_t star_text = 0;

  while (j < text.size()) {
    if (i < pattern.size() && pattern[i] == '*') {
      while (i < pattern.size() && pattern[i] == '*') ++i;
      if (i == pattern.size()) return true;
      star_pattern = i;
      star_text = j;
      continue;
    }
    if (i < pattern.size()) {
      if (const auto next = match_element(pattern, i, static_cast<Byte>(text[j]))) {
        i = *next;
        ++j;
        continue;
      }
    }
    if (!star_pattern) return false;
    ++star_text;
    i = *star_pattern;
    j = star_text;
  }
  while (i < pattern.size() && pattern[i] == '*') ++i;
  return i == pattern.size();
}

}  // namespace halyard::store
