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

// Which of tab, line feed and carriage return a shown form writes as escapes.
enum class Lines { kKept, kEscaped };

// True for the bytes below 0x80 that are shown escaped: every control but tab and line feed
// (unless lines are escaped too), and DEL.
bool IsShownEscaped(unsigned char byte, Lines lines) {
  if (byte == '\t' || byte == '\n') return lines == Lines::kEscaped;
  return byte < 0x20 || byte == 0x7F;
}

// True when the shown form would change something: most texts pass through unchanged.
bool NeedsEscapes(std::string_view text, Lines lines) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (IsShownEscaped(byte, lines)) return true;
      ++at;
      continue;
    }
    const Utf8Unit unit = DecodeUtf8(text, at);
    if (!unit.valid || unit.code <= 0x9F) return true;
    at += unit.length;
  }
  return false;
}

void AppendShownByte(std::string& out, unsigned char byte, Lines lines) {
  if (lines == Lines::kEscaped && (byte == '\t' || byte == '\n' || byte == '\r')) {
    out += ShortEscape(byte);
    return;
  }
  out += "\\x";
  AppendHex(out, byte, 2);
}

std::string ShownForm(std::string_view text, Lines lines) {
  if (!NeedsEscapes(text, lines)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (IsShownEscaped(byte, lines)) {
        AppendShownByte(out, byte, lines);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    const Utf8Unit unit = DecodeUtf8(text, at);
    if (unit.valid && unit.code <= 0x9F) {
      out += "\\u";
      AppendHex(out, unit.code, 4);
    } else if (unit.valid) {
      out.append(text, at, unit.length);
    } else {
      // Byte by byte, as the quoted form does: the shown text stays UTF-8, and every byte of
      // the input can be read back from it.
      for (std::size_t i = at; i < at + unit.length; ++i) {
        out += "\\x";
        AppendHex(out, static_cast<unsigned char>(text[i]), 2);
      }
    }
    at += unit.length;
  }
  return out;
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

std::string EscapeControls(std::string_view text) { return ShownForm(text, Lines::kKept); }

std::string EscapeControlsInLine(std::string_view text) { return ShownForm(text, Lines::kEscaped); }

std::string CutText(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the start of the sequence the bound falls in, when it falls inside one: at most
  // three continuation bytes.
  for (std::size_t back = 0; back < 3 && end > 0; ++back) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) break;
    --end;
  }
  if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = max_bytes;
  return std::string(text.substr(0, end)) + "... (cut, " + std::to_string(text.size()) +
         " bytes in all)";
}

std::string ServiceText(std::string_view text) {
  return EscapeControlsInLine(CutText(text, kMaxServiceTextBytes));
}

}  // namespace platform::text
