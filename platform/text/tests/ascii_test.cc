/*
 * Checks the ASCII character classes, case mapping and comparisons that ignore case. The class
 * test walks all 256 byte values and works out each expectation from numeric ranges, while the
 * other tests use literal characters and strings. The comparison cases are rows of a parameter
 * table, and each row drives three calls. Bytes from 0x80 up belong to no class and have no case,
 * so UTF-8 text passes through the case mapping unchanged.
 */
#include "platform/text/ascii.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// Every byte against the classes as the ASCII table defines them.
TEST(AsciiClassesTest, MatchTheAsciiTable) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // Where char is signed, bytes from 0x80 up become negative here, so the loop covers negative
    // arguments too.
    const char c = static_cast<char>(byte);
    const bool digit = byte >= 0x30 && byte <= 0x39;
    const bool upper = byte >= 0x41 && byte <= 0x5A;
    const bool lower = byte >= 0x61 && byte <= 0x7A;
    EXPECT_EQ(IsAsciiDigit(c), digit);
    EXPECT_EQ(IsAsciiLetter(c), upper || lower);
    EXPECT_EQ(IsAsciiAlphanumeric(c), digit || upper || lower);
    // The two cases lie 0x20 apart: 0x41 ('A') maps to 0x61 ('a'). Any other byte must come back
    // as it went in.
    EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(byte + 0x20) : c);
    EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(byte - 0x20) : c);
    const bool hex_letter = (byte >= 0x41 && byte <= 0x46) || (byte >= 0x61 && byte <= 0x66);
    EXPECT_EQ(IsHexDigit(c), digit || hex_letter);
  }
}

TEST(HexDigitValueTest, GivesTheValueOrMinusOne) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
  // '/' is 0x2F, the byte just below '0', as 'g' is the one just past the last hex letter.
  EXPECT_EQ(HexDigitValue('/'), -1);
  EXPECT_EQ(HexDigitValue('\xC3'), -1);
}

TEST(AsciiCaseTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToAsciiLower("Content-TYPE \xC3\x89"), "content-type \xC3\x89");
  EXPECT_EQ(ToAsciiUpper("left \xC3\xA9z"), "LEFT \xC3\xA9Z");
  EXPECT_EQ(ToAsciiLower(""), "");
}

struct FoldCase {
  std::string name;
  std::string a;
  std::string b;
  bool equal;
  bool a_starts_with_b;
};

void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

class FoldTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, ComparesIgnoringAsciiCase) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal);
  // Equality must hold in both directions. The prefix test is not symmetric, so it runs only as "a
  // starts with b".
  EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal);
  EXPECT_EQ(StartsWithIgnoringCase(c.a, c.b), c.a_starts_with_b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldTest,
    testing::Values(FoldCase{"Same", "host", "host", true, true},
                    FoldCase{"MixedCase", "HoSt", "hOsT", true, true},
                    FoldCase{"Prefix", "HTTPS://x", "https://", false, true},
                    FoldCase{"Longer", "http", "https", false, false},
                    FoldCase{"Empty", "", "", true, true},
                    FoldCase{"EmptyPrefix", "abc", "", false, true},
                    // Only ASCII letters fold: "@" and "`" sit next to them in the table.
                    FoldCase{"NeighbourBytes", "@", "`", false, false},
                    FoldCase{"NonAsciiStays", "\xC3\x89", "\xC3\xA9", false, false}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::text
