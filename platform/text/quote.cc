#include "platform/text/quote.h"

#include <array>

#include "platform/text/printable.h"
#include "platform/text/shown_form.h"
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

namespace internal {
namespace {

// The classes of a byte that starts a piece: one table for the check and the writer.
enum class ByteClass : unsigned char {
  kItself,       // printable ASCII and the space
  kLineControl,  // tab and line feed: kept in the shown form, escaped in its one-line form
  kControl,      // every other ASCII control, and DEL
  kSequence,     // 0x80 and above: a UTF-8 sequence, or bytes that are not one
};

constexpr auto kByteClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (std::size_t byte = 0; byte < classes.size(); ++byte) {
    if (byte == '\t' || byte == '\n') {
      classes[byte] = ByteClass::kLineControl;
    } else if (byte < 0x20 || byte == 0x7F) {
      classes[byte] = ByteClass::kControl;
    } else if (byte >= 0x80) {
      classes[byte] = ByteClass::kSequence;
    } else {
      classes[byte] = ByteClass::kItself;
    }
  }
  return classes;
}();

// The last code point of the C1 controls, U+0080 to U+009F.
constexpr char32_t kLastC1Control = 0x9F;

}  // namespace

ShownPiece NextShownPiece(std::string_view text, std::size_t at, Lines lines) {
  const auto byte = static_cast<unsigned char>(text[at]);
  switch (kByteClasses[byte]) {
    case ByteClass::kItself:
      return {ShownAs::kItself, 1, byte};
    case ByteClass::kLineControl:
      return {lines == Lines::kEscaped ? ShownAs::kControl : ShownAs::kItself, 1, byte};
    case ByteClass::kControl:
      return {ShownAs::kControl, 1, byte};
    case ByteClass::kSequence:
      break;
  }
  const Utf8Unit unit = DecodeUtf8(text, at);
  if (!unit.valid) return {ShownAs::kEachByteInHex, unit.length, 0};
  if (unit.code <= kLastC1Control) return {ShownAs::kCodePoint, unit.length, unit.code};
  return {ShownAs::kItself, unit.length, unit.code};
}

bool NeedsEscapes(std::string_view text, Lines lines) {
  for (std::size_t at = 0; at < text.size();) {
    const ShownPiece piece = NextShownPiece(text, at, lines);
    if (piece.as != ShownAs::kItself) return true;
    at += piece.length;
  }
  return false;
}

std::string WriteShownForm(std::string_view text, Lines lines) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    const ShownPiece piece = NextShownPiece(text, at, lines);
    switch (piece.as) {
      case ShownAs::kItself:
        out.append(text, at, piece.length);
        break;
      case ShownAs::kControl:
        if (lines == Lines::kEscaped &&
            (piece.code == '\t' || piece.code == '\n' || piece.code == '\r')) {
          out += ShortEscape(piece.code);
        } else {
          out += "\\x";
          AppendHex(out, piece.code, 2);
        }
        break;
      case ShownAs::kCodePoint:
        out += "\\u";
        AppendHex(out, piece.code, 4);
        break;
      case ShownAs::kEachByteInHex:
        // Byte by byte, as the quoted form does, so the shown text stays UTF-8 and names each
        // byte that came. A backslash of the text itself stays as it is, so a text that already
        // holds such an escape shows the same as the byte it names: the shown form is for
        // reading, and cannot always be read back to the bytes.
        for (std::size_t i = at; i < at + piece.length; ++i) {
          out += "\\x";
          AppendHex(out, static_cast<unsigned char>(text[i]), 2);
        }
        break;
    }
    at += piece.length;
  }
  return out;
}

}  // namespace internal

namespace {

std::string ShownForm(std::string_view text, internal::Lines lines) {
  if (!internal::NeedsEscapes(text, lines)) return std::string(text);
  return internal::WriteShownForm(text, lines);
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

std::string EscapeControls(std::string_view text) {
  return ShownForm(text, internal::Lines::kKept);
}

std::string EscapeControlsInLine(std::string_view text) {
  return ShownForm(text, internal::Lines::kEscaped);
}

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
