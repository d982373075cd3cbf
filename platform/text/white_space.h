// White space of user and service text: the code points with the Unicode White_Space property
// (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000). Text is read as UTF-8 by the lossy rule of utf8.h; a byte that is not
// part of a well-formed sequence is never white space, so trimming keeps it.
//
// Threading: pure functions.
#pragma once

#include <string_view>

namespace platform::text {

bool IsWhiteSpace(char32_t code);

// `text` without the white space at both ends.
std::string_view TrimWhiteSpace(std::string_view text);

// `text` without the white space at its end.
std::string_view TrimTrailingWhiteSpace(std::string_view text);

}  // namespace platform::text
