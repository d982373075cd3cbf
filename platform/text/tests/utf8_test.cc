/*
 * Checks the UTF-8 decoder and encoder on exact byte sequences. The decoding cases step through a
 * text unit by unit and compare every member of each unit; the encoding cases append one character
 * and decode it back. Much of the table settles how far an invalid unit reaches, because that
 * decides where reading resumes after a bad byte.
 */
#include "platform/text/utf8.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct DecodeCase {
  std::string name;
  std::string text;
  // Every unit of the text in order: U+FFFD with its length for an invalid one.
  std::vector<Utf8Unit> units;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeUtf8Test : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, ReadsUnitsInOrder) {
  const DecodeCase& c = GetParam();
  std::vector<Utf8Unit> units;
  // The decoder reads the byte at the given position without a bounds check, so the loop stops at
  // the size. Each unit is at least one byte long, invalid ones included, so the walk always ends.
  for (std::size_t at = 0; at < c.text.size();) {
    units.push_back(DecodeUtf8(c.text, at));
    at += units.back().length;
  }
  // Has to stop the test on a mismatch, since the loop below indexes both vectors by the same
  // count.
  ASSERT_EQ(units.size(), c.units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE("unit " + std::to_string(i));
    EXPECT_EQ(units[i].code, c.units[i].code);
    EXPECT_EQ(units[i].length, c.units[i].length);
    EXPECT_EQ(units[i].valid, c.units[i].valid);
    EXPECT_EQ(units[i].truncated, c.units[i].truncated);
  }
}

// An invalid unit ended by a byte that does not fit, or a byte that starts nothing. In E2 82 7A
// the decoder takes two bytes and finds 7A outside 80 to BF, so the length is 2 and 7A is read
// afresh as 'z'.
constexpr Utf8Unit Bad(std::size_t length) { return {kReplacementCharacter, length, false}; }
// An invalid unit that the text ended inside of.
constexpr Utf8Unit Cut(std::size_t length) { return {kReplacementCharacter, length, false, true}; }

// Overlong forms, surrogates and values above U+10FFFF fail at the second byte. After E0 it must
// be at least A0, so E0 80 AF gives E0 as a unit of 1, and then 80 and AF, which start nothing, as
// one unit each. ED allows at most 9F and F4 at most 8F, with the same effect. F0 9F 98 fits as
// far as it goes and then the text ends, so it is a single truncated unit of 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8Test,
    testing::Values(
        DecodeCase{"Ascii", "a\x7f", {{'a', 1, true}, {0x7F, 1, true}}},
        DecodeCase{"NulIsACharacter", std::string("\0", 1), {{0, 1, true}}},
        DecodeCase{"TwoThreeFourBytes",
                   "\xC3\xA9\xE4\xBC\x9A\xF0\x9F\x98\x80",
                   {{0xE9, 2, true}, {0x4F1A, 3, true}, {0x1F600, 4, true}}},
        DecodeCase{"Boundaries",
                   "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   {{0x80, 2, true},
                    {0x7FF, 2, true},
                    {0x800, 3, true},
                    {0xFFFF, 3, true},
                    {0x10000, 4, true},
                    {0x10FFFF, 4, true}}},
        DecodeCase{"StrayContinuation", "\x80z", {Bad(1), {'z', 1, true}}},
        DecodeCase{"ByteThatNeverStartsASequence",
                   "\xFF\xFE\xC0\xC1\xF5",
                   {Bad(1), Bad(1), Bad(1), Bad(1), Bad(1)}},
        DecodeCase{"CutShortIsOneUnit", "a\xE2\x82z", {{'a', 1, true}, Bad(2), {'z', 1, true}}},
        DecodeCase{"CutShortAtTheEnd", "\xF0\x9F\x98", {Cut(3)}},
        DecodeCase{"LeadAloneAtTheEnd", "a\xE2", {{'a', 1, true}, Cut(1)}},
        DecodeCase{"StrayAtTheEndIsNotCut", "a\x80", {{'a', 1, true}, Bad(1)}},
        DecodeCase{"OverlongTwoBytes", "\xC0\xAF", {Bad(1), Bad(1)}},
        DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF", {Bad(1), Bad(1), Bad(1)}},
        DecodeCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", {Bad(1), Bad(1), Bad(1), Bad(1)}},
        DecodeCase{"EncodedSurrogate", "\xED\xA0\x80", {Bad(1), Bad(1), Bad(1)}},
        DecodeCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", {Bad(1), Bad(1), Bad(1), Bad(1)}},
        DecodeCase{
            "NewLeadEndsTheSubsequence", "\xE4\xBC\xE4\xBC\x9A", {Bad(2), {0x4F1A, 3, true}}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// The codes sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000. For 0x800 the three bytes are E0 | 0, 80 | 0x20 and 80 | 0, which is E0 A0 80.
TEST(AppendUtf8Test, WritesTheSequenceThatDecodesBack) {
  const struct {
    char32_t code;
    std::string utf8;
  } cases[] = {{'a', "a"},
               {0, std::string("\0", 1)},
               {0x7F, "\x7F"},
               {0x80, "\xC2\x80"},
               {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"},
               {0xFFFD, "\xEF\xBF\xBD"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x10000, "\xF0\x90\x80\x80"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code));
    // The leading "x" shows that the call appends, and it is why decoding starts at position 1.
    std::string out = "x";
    AppendUtf8(out, c.code);
    EXPECT_EQ(out, "x" + c.utf8);
    const Utf8Unit unit = DecodeUtf8(out, 1);
    EXPECT_EQ(unit.code, c.code);
    EXPECT_EQ(unit.length, c.utf8.size());
    EXPECT_TRUE(unit.valid);
  }
}

}  // namespace
}  // namespace platform::text
