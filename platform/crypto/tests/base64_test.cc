/*
 * Pins the exact text of base64 encoding and the strictness of decoding, for the standard and the
 * URL-safe alphabet. One table runs in both directions, a second lists texts that must be refused
 * together with the message and byte offset reported, and a final sweep decodes what it has just
 * encoded at several lengths.
 */
#include "platform/crypto/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

struct Base64Case {
  std::string bytes;
  std::string standard;
  // Padding is kept in this form too; only the characters for the values 62 and 63 differ.
  std::string url_safe;
};

TEST(Base64, Rfc4648VectorsInBothAlphabets) {
  // The bytes fb ff split into the six-bit values 62, 63 and 60, which brings out both characters
  // that differ. The 48-byte input holds the values 0 to 63 in order, so its text is the whole
  // alphabet; its length is given because a leading zero byte would end the literal.
  const Base64Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg=="},
      {"fo", "Zm8=", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg=="},
      {"fooba", "Zm9vYmE=", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8="},
      {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
                   "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
                   "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                   48),
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(EncodeBase64(c.bytes), c.standard);
    EXPECT_EQ(EncodeBase64(c.bytes, Base64Alphabet::kUrlSafe), c.url_safe);
    EXPECT_EQ(DecodeBase64(c.standard), c.bytes);
    EXPECT_EQ(DecodeBase64(c.url_safe, Base64Alphabet::kUrlSafe), c.bytes);
  }
}

struct StrictCase {
  std::string name;
  std::string text;
  Base64Alphabet alphabet;
  std::string error;
};

TEST(Base64, DecodingIsStrict) {
  const auto kStd = Base64Alphabet::kStandard;
  const auto kUrl = Base64Alphabet::kUrlSafe;
  // Offsets count characters of the text from zero. The length is checked first, so a line break
  // is reported by position only where the total is a multiple of 4. In "Zh==" the h is 33, binary
  // 100001, whose low four bits belong to no byte and must be zero; "Zg==" is the one accepted
  // spelling. In "Zm9=" the 9 is 61, whose low two bits are 01.
  const StrictCase cases[] = {
      {"missing padding", "Zg", kStd, "invalid base64 length 2: not a multiple of 4"},
      {"trailing line break", "Zm9v\n", kStd, "invalid base64 length 5: not a multiple of 4"},
      {"blank inside", "Zm 9", kStd, "invalid base64 character at byte 2"},
      {"line break inside", "Zm9v\nZm9", kStd, "invalid base64 character at byte 4"},
      {"url-safe character in standard", "-_8=", kStd, "invalid base64 character at byte 0"},
      {"standard character in url-safe", "+/8=", kUrl, "invalid base64 character at byte 0"},
      {"non-ascii byte", "Zm9\xc3", kStd, "invalid base64 character at byte 3"},
      {"padding before data", "Zg=a", kStd, "invalid base64 padding at byte 2"},
      {"three padding characters", "Z===", kStd, "invalid base64 padding at byte 1"},
      {"padding in a middle group", "Zg==Zg==", kStd, "invalid base64 padding at byte 2"},
      {"only padding", "====", kStd, "invalid base64 padding at byte 0"},
      {"trailing bits after one byte", "Zh==", kStd, "invalid base64 trailing bits at byte 1"},
      {"trailing bits after two bytes", "Zm9=", kStd, "invalid base64 trailing bits at byte 2"},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DecodeBase64(c.text, c.alphabet);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The tail adds length % 3 bytes, so the sizes run 0, 38, 76, 111 and on. Their remainders by 3
  // are 0, 2, 1, 0, which covers no padding, one padding character and two.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::string bytes = all.substr(0, length) + all.substr(256 - length % 3);
    for (auto alphabet : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
      EXPECT_EQ(DecodeBase64(EncodeBase64(bytes, alphabet), alphabet), bytes);
    }
  }
}

}  // namespace
}  // namespace platform::crypto
