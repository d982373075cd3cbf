// Percent encoding of URL texts: each byte outside a set of kept bytes is written "%" and two
// upper-case hexadecimal digits, and decoding turns every "%" and two hexadecimal digits (either
// case) back into its byte. Callers differ in which bytes they keep and in whether "+" stands for
// a blank; both are parameters here, named at each call.
//
// Threading: constant values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace platform::http {

// A set of byte values, built at compile time from the characters it holds.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) bits_[static_cast<unsigned char>(c)] = true;
  }
  // Every byte from `first` to `last`, both included.
  static constexpr ByteSet Range(unsigned char first, unsigned char last) {
    ByteSet set;
    for (unsigned byte = first; byte <= last; ++byte) set.bits_[byte] = true;
    return set;
  }

  constexpr bool Has(unsigned char byte) const { return bits_[byte]; }
  constexpr ByteSet operator|(const ByteSet& other) const {
    ByteSet set;
    for (std::size_t i = 0; i < bits_.size(); ++i) set.bits_[i] = bits_[i] || other.bits_[i];
    return set;
  }
  constexpr ByteSet Without(std::string_view bytes) const {
    ByteSet set = *this;
    for (char c : bytes) set.bits_[static_cast<unsigned char>(c)] = false;
    return set;
  }

 private:
  std::array<bool, 256> bits_{};
};

// The unreserved characters of a URL: A-Z, a-z, 0-9, "-", ".", "_" and "~".
inline constexpr ByteSet kUnreserved = ByteSet::Range('A', 'Z') | ByteSet::Range('a', 'z') |
                                       ByteSet::Range('0', '9') | ByteSet("-._~");

// The hexadecimal digits, either case.
inline constexpr ByteSet kHexDigits =
    ByteSet::Range('0', '9') | ByteSet::Range('a', 'f') | ByteSet::Range('A', 'F');

// What "+" means in the text: itself, or a blank (the form of HTML form queries). Encoding with
// kBlank writes a blank as "+"; decoding with kBlank reads "+" as a blank.
enum class PlusMeans { kPlus, kBlank };

// `text` with every byte not in `kept` percent-encoded; with PlusMeans::kBlank a blank not in
// `kept` is written "+" instead of "%20". Bytes are taken one by one, whatever their encoding.
std::string PercentEncode(std::string_view text, const ByteSet& kept,
                          PlusMeans plus = PlusMeans::kPlus);

// The offset of the first "%" in `text` that is not followed by two hexadecimal digits.
std::optional<std::size_t> FindBadEscape(std::string_view text);

// "invalid URL escape %q" quoting `from_percent` (a text that starts at the bad "%") up to three
// bytes: the "%" and the two bytes that should have been digits, as far as the text goes.
std::string BadEscapeMessage(std::string_view from_percent);

// `text` with every escape decoded; with PlusMeans::kBlank every "+" becomes a blank. Fails with
// BadEscapeMessage at the first malformed escape.
tl::expected<std::string, std::string> PercentDecode(std::string_view text, PlusMeans plus);

}  // namespace platform::http
