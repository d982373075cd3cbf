#include "platform/text/quote.h"

#include "platform/text/printable.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

void AppendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// The short escape of an ASCII byte, or nothing when it has none.
std::string_view ShortEscape(char32_t code) {
  switch (code) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default:
      return {};
  }
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = DecodeUtf8(text, at);
    if (!unit.valid) {
      // Byte by byte, so that every byte of the input can be read back from the escapes.
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    if (std::string_view escape = ShortEscape(unit.code); !escape.empty()) {
      out += escape;
    } else if (IsPrintable(unit.code)) {
      out.append(text, at, unit.length);
    } else if (unit.code < 0x80) {
      out += "\\x";
      AppendHex(out, unit.code, 2);
    } else if (unit.code <= 0xFFFF) {
      out += "\\u";
      AppendHex(out, unit.code, 4);
    } else {
      out += "\\U";
      AppendHex(out, unit.code, 8);
    }
    at += unit.length;
  }
  out += '"';
  return out;
}

}  // namespace platform::text
