// Reading UTF-8 one code point at a time, the lossy way: a well-formed sequence gives its code
// point, and each maximal invalid subsequence gives one U+FFFD. A maximal invalid subsequence
// is the longest run that starts a sequence and could still have become a valid one (a lead
// byte and the continuation bytes that fit it, cut short or followed by a byte that does not
// fit), or else one byte that cannot start a sequence. Overlong forms, encoded surrogates and
// values above U+10FFFF are invalid: their second byte already does not fit, so each such byte
// is a subsequence of its own. Writing is the plain encoding of one code point.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementCharacterUtf8 = "\xEF\xBF\xBD";

struct Utf8Unit {
  char32_t code;       // the code point; kReplacementCharacter when !valid
  std::size_t length;  // bytes taken: a whole sequence, or one maximal invalid subsequence
  bool valid;
  // The text ended inside a sequence whose bytes all fit so far: an invalid unit that more
  // bytes could still have completed.
  bool truncated = false;
};

// The unit that starts at text[at]. REQUIRES: at < text.size().
Utf8Unit DecodeUtf8(std::string_view text, std::size_t at);

// Appends the UTF-8 sequence of `code`. REQUIRES: `code` is at most U+10FFFF and not a
// surrogate.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace platform::text
