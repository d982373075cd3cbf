/*
 * Checks AES-256-GCM sealing and opening against known answers, then by round trip, tampering and
 * wrong sizes. Sealed data is one string of nonce, cipher text and tag in that order, and the
 * tests rely on this layout when they compare it whole, cut off its front or flip a byte at a
 * computed offset. Known answers need the call that takes a nonce, because the other one gives a
 * different result each time.
 */
#include "platform/crypto/aes_gcm.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/crypto/digest.h"

namespace platform::crypto {
namespace {

// A malformed literal makes value() throw, so a typo in a vector ends the test instead of passing
// as other data.
std::string Hex(std::string_view hex) { return DecodeHex(hex).value(); }

struct GcmVector {
  std::string name;
  std::string key;
  std::string nonce;
  std::string plain;
  std::string associated_data;
  // The 16-byte tag follows the cipher text directly; for an empty plain text the tag is all there
  // is.
  std::string cipher_and_tag;
};

// Test cases 13, 14 and 16 of the GCM submission to NIST (AES-256, 96-bit nonce).
TEST(AesGcm, KnownAnswers) {
  const std::string zero_key(32, '\0');
  const std::string zero_nonce(12, '\0');
  const GcmVector vectors[] = {
      {"empty plain text", zero_key, zero_nonce, "", "", Hex("530f8afbc74536b9a963b4f1c4cb738b")},
      {"one zero block", zero_key, zero_nonce, std::string(16, '\0'), "",
       Hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
      {"with associated data",
       Hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"),
       Hex("cafebabefacedbaddecaf888"),
       Hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e"
           "2449a6b525b16aedf5aa0de657ba637b39"),
       Hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       Hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b"
           "1056828838c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b")},
  };
  for (const GcmVector& v : vectors) {
    SCOPED_TRACE(v.name);
    auto sealed = SealAesGcmWithNonce(v.key, v.nonce, v.plain, v.associated_data);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().message;
    EXPECT_EQ(EncodeHex(*sealed), EncodeHex(v.nonce + v.cipher_and_tag));
    // An expected equals a plain value only when it holds one, so a refused open fails here too.
    EXPECT_EQ(OpenAesGcm(v.key, *sealed, v.associated_data), v.plain);
  }
}

TEST(AesGcm, RoundTripWithFreshNonces) {
  const std::string key(32, 'k');
  auto first = SealAesGcm(key, "secret session", "user-1");
  auto second = SealAesGcm(key, "secret session", "user-1");
  ASSERT_TRUE(first && second);
  // GCM does not pad: 12 bytes of nonce, 14 of cipher text and 16 of tag make 42.
  EXPECT_EQ(first->size(), kGcmNonceSize + 14 + kGcmTagSize);
  // Two messages under one key must not share a nonce, or GCM loses both its secrecy and its
  // authentication.
  EXPECT_NE(first->substr(0, kGcmNonceSize), second->substr(0, kGcmNonceSize));
  EXPECT_EQ(OpenAesGcm(key, *first, "user-1"), "secret session");
  EXPECT_EQ(OpenAesGcm(key, *second, "user-1"), "secret session");
}

TEST(AesGcm, AnyChangeFailsAuthentication) {
  const std::string key(32, 'k');
  const std::string sealed = SealAesGcm(key, "secret session", "user-1").value();
  struct Tamper {
    std::string name;
    std::string key;
    std::string sealed;
    std::string associated_data;
  };
  // Flips the lowest bit of one byte in a copy, so each case starts from the intact sealed data.
  auto flipped = [&](std::size_t at) {
    std::string copy = sealed;
    copy[at] = static_cast<char>(copy[at] ^ 0x01);
    return copy;
  };
  // Offset 15 is the fourth cipher text byte and offset 41 the last tag byte. The truncated case
  // keeps 41 bytes, still above the minimum of 28, so it reaches authentication rather than the
  // length check.
  const Tamper cases[] = {
      {"nonce byte", key, flipped(0), "user-1"},
      {"cipher text byte", key, flipped(kGcmNonceSize + 3), "user-1"},
      {"tag byte", key, flipped(sealed.size() - 1), "user-1"},
      {"other associated data", key, sealed, "user-2"},
      {"no associated data", key, sealed, ""},
      {"other key", std::string(32, 'K'), sealed, "user-1"},
      {"truncated", key, sealed.substr(0, sealed.size() - 1), "user-1"},
  };
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = OpenAesGcm(c.key, c.sealed, c.associated_data);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, "message authentication failed");
  }
}

TEST(AesGcm, BadSizesAreRefused) {
  const std::string key(32, 'k');
  EXPECT_EQ(SealAesGcm(std::string(16, 'k'), "x", "").error().message,
            "AES-256-GCM needs a 32-byte key, got 16 bytes");
  EXPECT_EQ(OpenAesGcm(std::string(33, 'k'), std::string(40, 'x'), "").error().message,
            "AES-256-GCM needs a 32-byte key, got 33 bytes");
  EXPECT_EQ(SealAesGcmWithNonce(key, "short", "x", "").error().message,
            "AES-256-GCM needs a 12-byte nonce, got 5 bytes");
  EXPECT_EQ(OpenAesGcm(key, std::string(27, 'x'), "").error().message,
            "sealed data too short: 27 bytes, at least 28 needed");
  // 28 bytes are a nonce and a tag around an empty cipher text: long enough to be tried, then
  // refused by the tag. One byte less stops at the length check.
  EXPECT_EQ(OpenAesGcm(key, std::string(28, 'x'), "").error().message,
            "message authentication failed");
}

}  // namespace
}  // namespace platform::crypto
