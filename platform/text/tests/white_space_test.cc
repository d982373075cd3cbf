/*
 * Checks which code points count as white space and how the two trims apply that to the ends of
 * UTF-8 text. The first test asks about single code points, blank ones and their near neighbours;
 * the second runs each text through both trims. The texts mix blanks of one, two and three bytes
 * with invalid bytes, which must survive trimming.
 */
#include "platform/text/white_space.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/utf8.h"

namespace platform::text {
namespace {

// The run U+2000 to U+200A is sampled at its two ends and in the middle, and U+1FFF and U+200B
// just outside it must be refused.
TEST(IsWhiteSpaceTest, IsExactlyTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t code : white) {
    // The cast makes the trace show the code point as a plain number.
    SCOPED_TRACE(static_cast<unsigned>(code));
    EXPECT_TRUE(IsWhiteSpace(code));
  }
  // Neighbours of the ranges and characters that look blank without being white space.
  const char32_t not_white[] = {
      0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,
      0x9F,   0xA1,   0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B,
      0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, kReplacementCharacter};
  // The replacement character is in this list because the decoder reports it for invalid bytes,
  // which must not pass as blanks.
  for (char32_t code : not_white) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    EXPECT_FALSE(IsWhiteSpace(code));
  }
}

struct TrimCase {
  std::string name;
  std::string text;
  std::string both_ends;
  // Only the end is trimmed: " \t a b \r\n" keeps its leading blanks here and loses them in
  // both_ends.
  std::string trailing;
};

void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesWhiteSpaceAtTheEnds) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(TrimWhiteSpace(c.text), c.both_ends);
  EXPECT_EQ(TrimTrailingWhiteSpace(c.text), c.trailing);
}

// In " \xFF \xE3\x80" the last two bytes begin an ideographic space but lack its third byte, so
// they are not blank; they stay, and so does the space before them. In E2 C2 A0 the no-break space
// C2 A0 is removed and the stray lead E2 before it remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(
        TrimCase{"Empty", "", "", ""},
        TrimCase{"OnlyWhiteSpace", " \t\xE3\x80\x80\xC2\xA0\n", "", ""},
        TrimCase{"AsciiBlanks", " \t a b \r\n", "a b", " \t a b"},
        TrimCase{"IdeographicSpace",
                 "\xE3\x80\x80"
                 "123456789\xE3\x80\x80",
                 "123456789",
                 "\xE3\x80\x80"
                 "123456789"},
        TrimCase{"NoBreakSpaceAndNextLine",
                 "\xC2\xA0"
                 "add\xC2\x85",
                 "add",
                 "\xC2\xA0"
                 "add"},
        TrimCase{"SeparatorsAndNarrowSpace", "\xE2\x80\xA8x\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\xA9",
                 "x", "\xE2\x80\xA8x"},
        TrimCase{"InnerWhiteSpaceStays",
                 "a\xE3\x80\x80"
                 "b",
                 "a\xE3\x80\x80"
                 "b",
                 "a\xE3\x80\x80"
                 "b"},
        TrimCase{"ZeroWidthSpaceIsNotWhiteSpace",
                 "\xE2\x80\x8B"
                 "a ",
                 "\xE2\x80\x8B"
                 "a",
                 "\xE2\x80\x8B"
                 "a"},
        TrimCase{"InvalidBytesStay", " \xFF \xE3\x80", "\xFF \xE3\x80", " \xFF \xE3\x80"},
        TrimCase{"CutShortLeadBeforeWhiteSpace", "\xE2\xC2\xA0", "\xE2", "\xE2"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::text
