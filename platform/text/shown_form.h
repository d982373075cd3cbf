// The shown form's rule as pieces: which bytes and characters of a text the shown form
// (quote.h) writes as escapes. The check that lets most texts pass unchanged and the writer of
// the escapes both read this one classification, so they cannot disagree; internal to
// platform_text, read through quote.h.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text::internal {

// Which of tab, line feed and carriage return a shown form writes as escapes.
enum class Lines { kKept, kEscaped };

// How the shown form writes one piece of a text.
enum class ShownAs {
  kItself,         // as it is
  kControl,        // an ASCII control or DEL: `\x` and two hex digits, or `\t`, `\n`, `\r`
  kCodePoint,      // a C1 control: `\u` and four hex digits
  kEachByteInHex,  // bytes that are not well-formed UTF-8: `\x` and two hex digits each
};

struct ShownPiece {
  ShownAs as;
  std::size_t length;  // bytes of the text the piece covers
  char32_t code;       // the byte or code point, for kControl and kCodePoint
};

// The piece that starts at text[at]. REQUIRES: at < text.size().
ShownPiece NextShownPiece(std::string_view text, std::size_t at, Lines lines);

// True when some piece of `text` is not shown as itself.
bool NeedsEscapes(std::string_view text, Lines lines);

// The shown form written piece by piece, without the check that returns a text needing no
// escapes unchanged.
std::string WriteShownForm(std::string_view text, Lines lines);

}  // namespace platform::text::internal
