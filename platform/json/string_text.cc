#include "platform/json/string_text.h"

#include <array>

#include "platform/text/utf8.h"

namespace platform::json::internal {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(code >> shift) & 0xF];
}

// The escape for an ASCII byte, or nothing when the byte is written as it is.
std::string_view ShortEscape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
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
    default:
      return {};
  }
}

// For each byte, whether it stands for itself inside a quoted string; one table per setting of
// escape_html, since this test runs once per byte of every text written.
using PlainTable = std::array<bool, 256>;

constexpr PlainTable MakePlainTable(bool escape_html) {
  PlainTable table{};
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    const char c = static_cast<char>(byte);
    table[byte] = c != '"' && c != '\\' && !(escape_html && (c == '<' || c == '>' || c == '&'));
  }
  return table;
}

constexpr PlainTable kPlain = MakePlainTable(false);
constexpr PlainTable kPlainWithoutHtml = MakePlainTable(true);

}  // namespace

void AppendQuoted(std::string& out, std::string_view text, bool escape_html) {
  const PlainTable& plain = escape_html ? kPlainWithoutHtml : kPlain;
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text needs no escape: copy such runs whole.
    std::size_t run = i;
    while (run < text.size() && plain[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;

    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (std::string_view escape = ShortEscape(c); !escape.empty()) {
        out += escape;
      } else {
        AppendUnicodeEscape(out, byte);
      }
      ++i;
      continue;
    }
    const platform::text::Utf8Unit unit = platform::text::DecodeUtf8(text, i);
    // The C1 controls (U+0080 to U+009F) steer a terminal as ESC does: U+009B alone opens a
    // control sequence.
    if (!unit.valid || unit.code <= 0x9F || unit.code == 0x2028 || unit.code == 0x2029) {
      AppendUnicodeEscape(out, unit.code);
    } else {
      out.append(text, i, unit.length);
    }
    i += unit.length;
  }
  out += '"';
}

}  // namespace platform::json::internal
