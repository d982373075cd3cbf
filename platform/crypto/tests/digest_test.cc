/*
 * Checks digests, HMAC-SHA256, hex text and random bytes, mostly against fixed expected values.
 * The one-shot functions are tested first and then serve as the reference for the piecewise
 * Digest, which must give the same bytes and be usable again after Finish. Raw results go through
 * EncodeHex before they are compared with hex literals, so a failure prints readable text.
 */
#include "platform/crypto/digest.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/crypto/random.h"

namespace platform::crypto {
namespace {

// These 56 bytes fit one 64-byte block, but the padding and length field that SHA-1 and SHA-256
// append do not, so a second block is hashed.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct DigestCase {
  std::string name;
  // A plain function pointer lets one table drive all three algorithms.
  std::string (*hex)(std::string_view);
  std::string input;
  std::string digest;
};

TEST(Digests, KnownAnswers) {
  // The binary input states its length of 2, since its leading zero byte would otherwise end the
  // string.
  const DigestCase cases[] = {
      {"sha1 empty", Sha1Hex, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha1 abc", Sha1Hex, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1 two blocks", Sha1Hex, kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"sha256 empty", Sha256Hex, "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256 abc", Sha256Hex, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256 two blocks", Sha256Hex, kTwoBlocks,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"md5 empty", Md5Hex, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5 abc", Md5Hex, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5 message digest", Md5Hex, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"sha256 binary", Sha256Hex, std::string("\x00\xff", 2),
       "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.hex(c.input), c.digest);
  }
  EXPECT_EQ(Sha256("abc").size(), 32u);
  // The raw and the hex form must agree: 20 bytes here, 40 digits once encoded.
  EXPECT_EQ(EncodeHex(Sha1("abc")), Sha1Hex("abc"));
}

TEST(Digests, FedInPiecesEqualsOneShotAndStartsOverAfterFinish) {
  Digest sha256(DigestKind::kSha256);
  Digest sha1(DigestKind::kSha1);
  // A thousand chunks make one million bytes. 1000 is no multiple of the 64-byte block (15 blocks
  // and 40 bytes), so partial blocks must be carried from one Update to the next.
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) {
    sha256.Update(chunk);
    sha1.Update(chunk);
  }
  EXPECT_EQ(EncodeHex(sha256.Finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(EncodeHex(sha1.Finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

  // Anything left over from the million bytes would change this digest.
  sha256.Update("ab");
  sha256.Update("c");
  EXPECT_EQ(sha256.Finish(), Sha256("abc"));
  // Finish without an Update gives the digest of empty input.
  Digest md5(DigestKind::kMd5);
  EXPECT_EQ(md5.Finish(), Md5(""));
}

struct HmacCase {
  std::string name;
  std::string key;
  std::string data;
  std::string mac;
};

TEST(HmacSha256, Rfc4231AndEdgeCases) {
  // 131 bytes exceed the 64-byte block of SHA-256, so HMAC first replaces the key by its 32-byte
  // digest.
  const std::string long_key(131, '\xaa');
  const HmacCase cases[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 6 key above block size", long_key,
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"case 7 key and data above block size", long_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key and data", "", "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const HmacCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeHex(HmacSha256(c.key, c.data)), c.mac);
  }
}

TEST(Hex, DecodeAcceptsBothCasesAndRefusesTheRest) {
  EXPECT_EQ(DecodeHex("0aFf10"), std::string("\x0a\xff\x10", 3));
  EXPECT_EQ(DecodeHex(""), "");
  // The explicit length of 4 keeps the leading zero byte, which must survive the round trip.
  EXPECT_EQ(DecodeHex(EncodeHex(std::string("\x00\x7f\x80\xff", 4))),
            std::string("\x00\x7f\x80\xff", 4));
  // All three digits are valid, so only the length can be at fault.
  EXPECT_EQ(DecodeHex("abc").error().message, "invalid hex input: odd length 3");
  EXPECT_EQ(DecodeHex("zz").error().message, "invalid hex input at byte 0");
  // The offset counts characters of the text, not decoded bytes: the g is at 3, within the second
  // byte.
  EXPECT_EQ(DecodeHex("000g").error().message, "invalid hex input at byte 3");
}

TEST(RandomBytes, GivesTheCountAskedForAndFreshBytes) {
  EXPECT_EQ(RandomBytes(0), "");
  auto a = RandomBytes(32);
  auto b = RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two honest draws of 256 bits practically never match, so equality means the source repeats
  // itself.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace platform::crypto
