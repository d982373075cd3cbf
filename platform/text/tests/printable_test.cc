/*
 * Checks the printable rule from two sides. A parameter table asks about single code points:
 * letters, marks, controls, spaces, format characters, surrogates, private use, unassigned ones
 * and one past the end of the code space. A second test reads the internal range table itself and
 * checks its shape, which single lookups would not reveal.
 */
#include "platform/text/printable.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/printable_table.h"

namespace platform::text {
namespace {

struct PrintableCase {
  std::string name;
  // A plain number and not necessarily a character: the cases include a surrogate, 0xD800, and
  // 0x110000, which is above the last code point.
  char32_t code;
  bool printable;
};

void PrintTo(const PrintableCase& c, std::ostream* out) { *out << c.name; }

class IsPrintableTest : public testing::TestWithParam<PrintableCase> {};

// Of the spaces in the table only U+0020 is printable; U+00A0, U+2000 and U+3000 are not.
// Combining marks such as U+0301 are printable although they have no width of their own, while
// format characters such as U+200B are not.
TEST_P(IsPrintableTest, FollowsTheGeneralCategory) {
  EXPECT_EQ(IsPrintable(GetParam().code), GetParam().printable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsPrintableTest,
    testing::Values(
        PrintableCase{"Space", 0x20, true}, PrintableCase{"Tilde", 0x7E, true},
        PrintableCase{"Nul", 0x00, false}, PrintableCase{"UnitSeparator", 0x1F, false},
        PrintableCase{"Delete", 0x7F, false}, PrintableCase{"NextLine", 0x85, false},
        PrintableCase{"LastC1Control", 0x9F, false}, PrintableCase{"NoBreakSpace", 0xA0, false},
        PrintableCase{"InvertedExclamation", 0xA1, true}, PrintableCase{"SoftHyphen", 0xAD, false},
        PrintableCase{"LatinSmallEAcute", 0xE9, true}, PrintableCase{"CombiningAcute", 0x301, true},
        PrintableCase{"UnassignedGreek", 0x378, false}, PrintableCase{"CyrillicZhe", 0x416, true},
        PrintableCase{"ArabicIndicDigitZero", 0x660, true},
        PrintableCase{"DevanagariKa", 0x915, true}, PrintableCase{"OghamSpace", 0x1680, false},
        PrintableCase{"EnQuad", 0x2000, false}, PrintableCase{"ZeroWidthSpace", 0x200B, false},
        PrintableCase{"LeftToRightMark", 0x200E, false},
        PrintableCase{"LeftDoubleQuotation", 0x201C, true},
        PrintableCase{"LineSeparator", 0x2028, false},
        PrintableCase{"ParagraphSeparator", 0x2029, false},
        PrintableCase{"NarrowNoBreakSpace", 0x202F, false}, PrintableCase{"EuroSign", 0x20AC, true},
        PrintableCase{"IdeographicSpace", 0x3000, false},
        PrintableCase{"IdeographicComma", 0x3001, true}, PrintableCase{"CjkMiddle", 0x4E2D, true},
        PrintableCase{"HangulGa", 0xAC00, true}, PrintableCase{"FirstSurrogate", 0xD800, false},
        PrintableCase{"PrivateUse", 0xE000, false}, PrintableCase{"ByteOrderMark", 0xFEFF, false},
        PrintableCase{"ReplacementCharacter", 0xFFFD, true},
        PrintableCase{"Noncharacter", 0xFFFF, false}, PrintableCase{"GrinningFace", 0x1F600, true},
        PrintableCase{"CjkExtensionB", 0x20000, true}, PrintableCase{"LanguageTag", 0xE0001, false},
        PrintableCase{"VariationSelector17", 0xE0100, true},
        PrintableCase{"LastCodePoint", 0x10FFFF, false},
        PrintableCase{"BeyondTheLastCodePoint", 0x110000, false}),
    [](const testing::TestParamInfo<PrintableCase>& info) { return info.param.name; });

TEST(PrintableRangesTest, AreAscendingApartAndInsideTheCodeSpace) {
  const auto ranges = internal::PrintableRanges();
  // Stops the test here, since with an empty table the loop below would pass without checking
  // anything.
  ASSERT_FALSE(ranges.empty());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    SCOPED_TRACE(i);
    // Both ends belong to the range, so a range of one code point has first equal to last.
    EXPECT_LE(ranges[i].first, ranges[i].last);
    EXPECT_LE(ranges[i].last, 0x10FFFFu);
    // Touching ranges would mean the generator split one run in two.
    if (i > 0) {
      // This rules out overlap and wrong order as well. After a range that ends at 0x7E the next
      // may start at 0x80, but not at 0x7F.
      EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);
    }
  }
}

}  // namespace
}  // namespace platform::text
