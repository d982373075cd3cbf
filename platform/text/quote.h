// The quoted form of a text, as messages show a value: in double quotes, with backslash
// escapes for every byte or character that would not read as itself.
//
// - `"` and `\` are written `\"` and `\\`;
// - the controls with a short escape are written `\a`, `\b`, `\f`, `\n`, `\r`, `\t`, `\v`, the
//   other ASCII controls and DEL `\x` and two hex digits;
// - every other character that is not printable (printable.h: U+00A0, U+200B, U+2028, U+3000,
//   U+FEFF, unassigned code points, ...) is written `\u` and four hex digits, or `\U` and eight
//   above U+FFFF;
// - each byte that is not part of a well-formed UTF-8 sequence is written `\x` and two hex
//   digits;
// - everything else, the letters, marks, digits, punctuation and symbols of every script, is
//   written as it is. Hex digits are lower-case.
//
// Threading: pure function.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

std::string QuoteText(std::string_view text);

}  // namespace platform::text
