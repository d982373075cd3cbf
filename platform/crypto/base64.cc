/*
 * Converts bytes to padded base64 and back, moving three bytes or four characters at a time
 * through a 24-bit group. Encoding indexes the chosen alphabet; decoding looks characters up in a
 * reverse table computed from the same string at compile time, so the two directions agree.
 * Decoding returns an error at the first violation and no partial output.
 */
#include "platform/crypto/base64.h"

#include <array>

namespace platform::crypto {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view Characters(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::kStandard ? kStandard : kUrlSafe;
}

// Value of each byte in the alphabet, or -1 for bytes outside it.
using ReverseTable = std::array<int, 256>;

constexpr ReverseTable MakeReverse(std::string_view characters) {
  ReverseTable table{};
  table.fill(-1);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // The cast keeps the index within 0 to 255 where char is signed.
    table[static_cast<unsigned char>(characters[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr ReverseTable kStandardReverse = MakeReverse(kStandard);
constexpr ReverseTable kUrlSafeReverse = MakeReverse(kUrlSafe);

tl::unexpected<Error> Refuse(std::string_view what, std::size_t at) {
  return tl::unexpected(
      Error{"invalid base64 " + std::string(what) + " at byte " + std::to_string(at)});
}

}  // namespace

std::string EncodeBase64(std::string_view bytes, Base64Alphabet alphabet) {
  const std::string_view characters = Characters(alphabet);
  // Rounds up to whole groups and fills them with "=", so padding is simply what the loop leaves
  // unwritten: 4 bytes give 8 characters, the last two still "=".
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero bits. The single byte "M", 0x4D, gives the group 0x4D0000,
    // indices 19 and 16, and so "TQ==".
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text[at] = characters[(group >> 18) & 63];
    text[at + 1] = characters[(group >> 12) & 63];
    if (left > 1) text[at + 2] = characters[(group >> 6) & 63];
    if (left > 2) text[at + 3] = characters[group & 63];
    at += 4;
  }
  return text;
}

tl::expected<std::string, Error> DecodeBase64(std::string_view text, Base64Alphabet alphabet) {
  if (text.size() % 4 != 0) {
    return tl::unexpected(
        Error{"invalid base64 length " + std::to_string(text.size()) + ": not a multiple of 4"});
  }
  const ReverseTable& reverse =
      alphabet == Base64Alphabet::kStandard ? kStandardReverse : kUrlSafeReverse;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding: "=" only as the final one or two characters of the last group.
    std::size_t padding = 0;
    // Only trailing "=" counts as padding. In "A=BC" it is 0, so the loop meets "=" as an ordinary
    // character and refuses it at byte 1.
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    int values[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const char c = text[i + k];
      values[k] = reverse[static_cast<unsigned char>(c)];
      if (values[k] < 0) return Refuse(c == '=' ? "padding" : "character", i + k);
    }
    const std::uint32_t group =
        static_cast<std::uint32_t>(values[0]) << 18 | static_cast<std::uint32_t>(values[1]) << 12 |
        static_cast<std::uint32_t>(values[2]) << 6 | static_cast<std::uint32_t>(values[3]);
    // Bits below the last byte kept must be zero, or two texts would give the same bytes.
    if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) {
      // Points at the last character before the padding: "TR==" has a low bit set in R and is
      // refused at byte 1, while "TQ==" passes.
      return Refuse("trailing bits", i + 3 - padding);
    }
    bytes += static_cast<char>(group >> 16);
    // Two padding characters leave one byte in the group, one leaves two.
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

}  // namespace platform::crypto
