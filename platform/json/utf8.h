// UTF-8 validation step shared by the writer and the input repair (internal to platform_json).
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::json::internal {

struct Utf8Unit {
  std::size_t length;  // bytes taken: a whole character, or one maximal invalid subsequence
  bool valid;
};

// The unit that starts at text[at]; REQUIRES: at < text.size().
Utf8Unit NextUtf8Unit(std::string_view text, std::size_t at);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace platform::json::internal
