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
// The shown form of text that comes from outside the program (a service's answer), as a
// terminal or a log line takes it: unquoted and readable as it came, but with every character
// that could steer a terminal (move the cursor, recolour, retitle, erase) written as an
// escape, so it shows as text instead of acting:
// - ESC, the other C0 controls but tab and line feed, and DEL are written `\x` and two hex
//   digits; tab and line feed stay, since such texts are printed as lines;
// - the C1 controls U+0080 to U+009F are written `\u` and four hex digits;
// - each byte that is not part of a well-formed UTF-8 sequence is written `\x` and two hex
//   digits (a lone byte 0x80 to 0x9F would read as a C1 control on a terminal of an 8-bit
//   character set, and any such byte would make a log or a line that is not UTF-8);
// - everything else, backslashes included, as it is, so the shown form is always UTF-8. It is
//   for reading, not for reading back: a text that holds the four characters `\xff` shows
//   as the byte 0xFF does.
// The one-line shown form is the same but for tab, line feed and carriage return, which are
// written `\t`, `\n` and `\r`: a line that quotes outside text (an "Error:" line, a log line)
// stays one line, and the text cannot add lines of its own that read as the program's.
//
// The cut form of a long text: at most a bound of its bytes, ended at a character boundary,
// and a marker that gives the whole length.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

std::string QuoteText(std::string_view text);

std::string EscapeControls(std::string_view text);

std::string EscapeControlsInLine(std::string_view text);

// `text` when it is at most `max_bytes` long; otherwise its first `max_bytes` bytes, less the
// start of a UTF-8 sequence cut there, followed by "... (cut, <length> bytes in all)".
std::string CutText(std::string_view text, std::size_t max_bytes);

// A service's answer body or message as a line quotes it: cut at kMaxServiceTextBytes (so that
// no answer makes a line of megabytes on a screen or in a log), then in the one-line shown form.
// EscapeControlsInLine gives it back unchanged, so a line that holds it may be shown in that
// form once more.
inline constexpr std::size_t kMaxServiceTextBytes = 4096;
std::string ServiceText(std::string_view text);

}  // namespace platform::text
