#include "platform/text/white_space.h"

#include <cstddef>

#include "platform/text/utf8.h"

namespace platform::text {
namespace {

// The offset just past the last character of text[from, end) that is not white space, or
// `from` when there is none. Reading forwards keeps the units the same as every other reader
// sees them.
std::size_t EndOfContent(std::string_view text, std::size_t from) {
  std::size_t end = from;
  for (std::size_t at = from; at < text.size();) {
    const Utf8Unit unit = DecodeUtf8(text, at);
    at += unit.length;
    if (!IsWhiteSpace(unit.code)) end = at;
  }
  return end;
}

}  // namespace

bool IsWhiteSpace(char32_t code) {
  switch (code) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Unit unit = DecodeUtf8(text, start);
    if (!IsWhiteSpace(unit.code)) break;
    start += unit.length;
  }
  return text.substr(start, EndOfContent(text, start) - start);
}

std::string_view TrimTrailingWhiteSpace(std::string_view text) {
  return text.substr(0, EndOfContent(text, 0));
}

}  // namespace platform::text
