/*
 * Writes and reads escapes one byte at a time. PercentDecode and FindBadEscape share one test of a
 * well-formed escape, IsEscapeAt, so the offset FindBadEscape returns is the place where decoding
 * the same text stops with BadEscapeMessage.
 */
#include "platform/http/percent.h"

#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace platform::http {
namespace {

bool IsEscapeAt(std::string_view text, std::size_t at) {
  // Both digits must lie inside the text: in "%4" the sum is 2 against a size of 2, so the digits
  // are not read.
  return at + 2 < text.size() && text::IsHexDigit(text[at + 1]) && text::IsHexDigit(text[at + 2]);
}

}  // namespace

std::string PercentEncode(std::string_view text, const ByteSet& kept, PlusMeans plus) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (kept.Has(byte)) {
      encoded.push_back(c);
    } else if (byte == ' ' && plus == PlusMeans::kBlank) {
      encoded.push_back('+');
    } else {
      encoded.push_back('%');
      // The high four bits come first: "/" is 47, so 2 and 15 give "%2F".
      encoded.push_back(kDigits[byte >> 4]);
      encoded.push_back(kDigits[byte & 0xf]);
    }
  }
  return encoded;
}

std::optional<std::size_t> FindBadEscape(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (!IsEscapeAt(text, at)) return at;
    // Steps over the digits just checked, so in "%41%4" the search resumes at offset 3.
    at += 2;
  }
  return std::nullopt;
}

std::string BadEscapeMessage(std::string_view from_percent) {
  return "invalid URL escape " + platform::text::QuoteText(from_percent.substr(0, 3));
}

tl::expected<std::string, std::string> PercentDecode(std::string_view text, PlusMeans plus) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (!IsEscapeAt(text, i)) return tl::unexpected(BadEscapeMessage(text.substr(i)));
      decoded.push_back(static_cast<char>(text::HexDigitValue(text[i + 1]) * 16 +
                                          text::HexDigitValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus == PlusMeans::kBlank) {
      decoded.push_back(' ');
    } else {
      decoded.push_back(c);
    }
  }
  return decoded;
}

}  // namespace platform::http
