/*
 * Checks the quoted, shown, cut and service forms of a text by exact bytes in and out. Most tests
 * are tables that pair an input with its whole expected output. Each shown form is also passed
 * through its function again, which must change nothing, and is checked to be UTF-8. One test goes
 * below the public functions and compares the shown form's check with its writer over every single
 * byte and a list of edge sequences.
 */
#include "platform/text/quote.h"
#include "platform/text/shown_form.h"
#include "platform/text/utf8.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

// Walks the text unit by unit, each unit's length leading to the start of the next, and stops at
// the first invalid one. An empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = DecodeUtf8(text, at);
    if (!unit.valid) return false;
    at += unit.length;
  }
  return true;
}

struct QuoteCase {
  std::string name;
  std::string text;
  // The whole result, with the surrounding double quotes, so an empty text gives two characters.
  std::string quoted;
};

// GoogleTest finds this by the type's namespace and prints the case name in messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const QuoteCase& c, std::ostream* out) { *out << c.name; }

class QuoteTextTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTextTest, EscapesWhatWouldNotReadAsItself) {
  EXPECT_EQ(QuoteText(GetParam().text), GetParam().quoted);
}

// Some literals are split in two because a \x escape takes every hex digit that follows it: "\x8B"
// joined to "13800138000" would be one oversized escape. The last case holds E2 82, a character
// cut short by 'z'; the decoder reads it as one invalid unit, yet each of its bytes gets its own
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteTextTest,
    testing::Values(
        QuoteCase{"Empty", "", R"("")"}, QuoteCase{"Plain", "a.b c", R"("a.b c")"},
        QuoteCase{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
        QuoteCase{"ShortEscapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        QuoteCase{"OtherAsciiControls", std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        QuoteCase{"LettersOfEveryScript", "caf\xC3\xA9 \xD0\x96 \xE4\xB8\xAD\xE6\x96\x87",
                  "\"caf\xC3\xA9 \xD0\x96 \xE4\xB8\xAD\xE6\x96\x87\""},
        QuoteCase{"MarksPunctuationSymbols", "e\xCC\x81\xE3\x80\x81\xE2\x82\xAC\xF0\x9F\x98\x80",
                  "\"e\xCC\x81\xE3\x80\x81\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        QuoteCase{"ZeroWidthSpaceBeforeAPhoneNumber",
                  "\xE2\x80\x8B"
                  "13800138000",
                  R"("\u200b13800138000")"},
        QuoteCase{"ByteOrderMark", "\xEF\xBB\xBFx", R"("\ufeffx")"},
        QuoteCase{"LineAndParagraphSeparators",
                  "a\xE2\x80\xA8"
                  "b\xE2\x80\xA9",
                  R"("a\u2028b\u2029")"},
        QuoteCase{"SpacesOtherThanTheBlank",
                  "\xC2\xA0"
                  "add\xE3\x80\x80",
                  R"("\u00a0add\u3000")"},
        QuoteCase{"C1Control", "\xC2\x85", R"("\u0085")"},
        QuoteCase{"UnassignedAndPrivateUse", "\xCD\xB8\xEE\x80\x80", R"("\u0378\ue000")"},
        QuoteCase{"AboveTheBasicPlane", "\xF3\xA0\x80\x81\xF4\x8F\xBF\xBF",
                  R"("\U000e0001\U0010ffff")"},
        QuoteCase{"InvalidBytesOneByOne",
                  "\xFF"
                  "a\xE2\x82z\xED\xA0\x80",
                  R"("\xffa\xe2\x82z\xed\xa0\x80")"}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

// In this form tab and line feed stay raw, but carriage return does not, and it appears as \x0d
// and not as \r. Texts that hold a NUL are built with an explicit length, because a bare literal
// would end at the NUL.
TEST(EscapeControlsTest, ShowsControlsAsEscapesAndKeepsTheRest) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text stays", "caf\xC3\xA9 {\"a\":\"\\\"\"}", "caf\xC3\xA9 {\"a\":\"\\\"\"}"},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
      {"colour and title sequences", "\x1b[31mred\x1b]0;t\x07", "\\x1b[31mred\\x1b]0;t\\x07"},
      {"other C0 controls and DEL", std::string("\0\r\b\x7f", 4), "\\x00\\x0d\\x08\\x7f"},
      {"C1 controls as characters",
       "\xC2\x9B"
       "2J\xC2\x85\xC2\xA0",
       "\\u009b2J\\u0085\xC2\xA0"},
      {"C1 bytes outside a sequence",
       "\x9b"
       "2J\xE2\x9B\xFF",
       "\\x9b2J\\xe2\\x9b\\xff"},
      {"bytes that never start a character", "a\xFF\xFE\xC0\xF5z", "a\\xff\\xfe\\xc0\\xf5z"},
      {"a character cut short", "\xE4\xB8", "\\xe4\\xb8"},
      {"a lead byte before ASCII", "\xC3(", "\\xc3("},
      {"overlong form and encoded surrogate", "\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"valid characters around an invalid byte", "\xE4\xB8\xAD\xFF\xC3\xA9",
       "\xE4\xB8\xAD\\xff\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControls(c.text), c.shown);
    // This works because escapes consist of printable ASCII and a backslash is not escaped: ESC
    // becomes the four characters \x1b, and these pass through a second time as they are.
    EXPECT_EQ(EscapeControls(c.shown), c.shown) << "the shown form shows as itself";
    EXPECT_TRUE(IsUtf8(EscapeControls(c.text)));
  }
}

TEST(EscapeControlsInLineTest, WritesLineBreaksAndTabsAsEscapesToo) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text stays", "caf\xC3\xA9 {\"a\":1}", "caf\xC3\xA9 {\"a\":1}"},
      {"a forged line", "oops\nError: run it\r\n", "oops\\nError: run it\\r\\n"},
      {"tab", "a\tb", "a\\tb"},
      {"other C0 controls and DEL", std::string("\0\x1b]52;c;x\x07\x7f", 11),
       "\\x00\\x1b]52;c;x\\x07\\x7f"},
      {"C1 controls",
       "\xC2\x9B"
       "2J\x9b",
       "\\u009b2J\\x9b"},
      {"invalid bytes", "\xFF\n\xFE", "\\xff\\n\\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControlsInLine(c.text), c.shown);
    EXPECT_EQ(EscapeControlsInLine(c.shown), c.shown) << "the shown form shows as itself";
    // States the rule of the form apart from the expected texts, so a wrong expectation in a new
    // case cannot hide a raw line feed.
    EXPECT_EQ(EscapeControlsInLine(c.text).find('\n'), std::string::npos);
    EXPECT_TRUE(IsUtf8(EscapeControlsInLine(c.text)));
  }
}

// The check that lets a text pass unchanged and the writer of the escapes must agree on every
// byte class: a piece the check passed but the writer would escape would reach a terminal raw.
TEST(ShownFormTest, CheckAndWriterAgreeOnEveryByteAndSequence) {
  std::vector<std::string> texts;
  // Builds one-byte strings by count and value, which covers NUL too; the C strings below end at a
  // NUL and could not hold one.
  for (int byte = 0; byte < 256; ++byte) texts.emplace_back(1, static_cast<char>(byte));
  for (const char* sequence : {
           "\xC2\x80",
           "\xC2\x9F",
           "\xC2\xA0",
           "\xDF\xBF",  // two bytes, C1 and not
           "\xE0\xA0\x80",
           "\xE2\x80\xA8",
           "\xEF\xBF\xBD",
           "\xEF\xBB\xBF",  // three bytes
           "\xF0\x90\x80\x80",
           "\xF4\x8F\xBF\xBF",  // four bytes
           "\xC0\x80",
           "\xC1\xBF",
           "\xE0\x80\x80",
           "\xF0\x80\x80\x80",  // overlong forms
           "\xED\xA0\x80",
           "\xED\xBF\xBF",  // encoded surrogates
           "\xF4\x90\x80\x80",
           "\xF5\x80\x80\x80",  // above U+10FFFF
           "\xC2",
           "\xE2\x82",
           "\xF0\x9F\x98",  // cut short
           "\xC2\x41",
           "\xE2\x28\xA1",
           "\x80\x80",  // lead byte and misfit
       }) {
    texts.emplace_back(sequence);
  }
  // Taken before the loop because the loop appends to the same vector; testing against the growing
  // size would never end.
  const std::size_t singles = texts.size();
  // The same pieces with neighbours. This matters for sequences cut short: E2 82 alone runs into
  // the end of the text, while in "a", E2 82, "z" it is broken off by a byte that does not fit,
  // which is another path in the decoder.
  for (std::size_t i = 0; i < singles; ++i) texts.push_back("a" + texts[i] + "z");
  for (const auto lines : {internal::Lines::kKept, internal::Lines::kEscaped}) {
    for (const std::string& text : texts) {
      // Quoting keeps the trace readable, since many of these texts are control characters or
      // invalid bytes.
      SCOPED_TRACE(QuoteText(text) + (lines == internal::Lines::kKept ? " kept" : " in line"));
      const std::string written = internal::WriteShownForm(text, lines);
      // Catches a disagreement in either direction: a text passed although the writer would change
      // it, and a text reported although the writer leaves it alone.
      EXPECT_EQ(internal::NeedsEscapes(text, lines), written != text);
      // The public functions must give what the writer gives, whether or not they return the text
      // early.
      EXPECT_EQ(lines == internal::Lines::kKept ? EscapeControls(text) : EscapeControlsInLine(text),
                written);
      EXPECT_TRUE(IsUtf8(written));
    }
  }
}

// The cut comes before the escapes, so the bound and the length in the marker count bytes of the
// original text, and the result may be longer than the bound. With 4094 letters and a three-byte
// character the bound falls after that character's second byte, so both of its bytes are dropped.
// An FF at the bound starts no sequence, so it is kept and then escaped.
TEST(ServiceTextTest, CutsAtFourKibibytesThenShowsInOneLine) {
  // 4095 + 2 + 100 = 4197 bytes. The first 4096 end with the line feed, which then becomes the two
  // characters \n; 'b' and the rest are cut.
  const std::string long_body = std::string(4095, 'a') + "\nb" + std::string(100, 'c');
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"short", "oops\nline", "oops\\nline"},
      {"at the bound", std::string(4096, 'x'), std::string(4096, 'x')},
      {"over the bound", long_body, std::string(4095, 'a') + "\\n... (cut, 4197 bytes in all)"},
      {"cut inside a character", std::string(4094, 'a') + "\xE4\xB8\xAD",
       std::string(4094, 'a') + "... (cut, 4097 bytes in all)"},
      {"invalid bytes at the bound", std::string(4095, 'a') + "\xFF\xFE",
       std::string(4095, 'a') + "\\xff... (cut, 4097 bytes in all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServiceText(c.text), c.shown);
  }
}

// "ab", a three-byte character and "cd" make 7 bytes. A bound of 4 falls inside the character and
// backs up to "ab", while a bound of 5 falls just after it and keeps it. Continuation bytes with
// no lead before them are not the start of a sequence, so the last case keeps all 5 and does not
// shrink.
TEST(CutTextTest, KeepsABoundOfBytesAtACharacterBoundaryAndGivesTheLength) {
  const struct {
    const char* name;
    std::string text;
    // Bounds only the bytes kept from the text; the marker comes on top.
    std::size_t max;
    std::string cut;
  } cases[] = {
      {"within the bound", "abcd", 4, "abcd"},
      {"over the bound", "abcdef", 4, "abcd... (cut, 6 bytes in all)"},
      {"inside a character",
       "ab\xE4\xB8\xAD"
       "cd",
       4, "ab... (cut, 7 bytes in all)"},
      {"after a character",
       "ab\xE4\xB8\xAD"
       "cd",
       5, "ab\xE4\xB8\xAD... (cut, 7 bytes in all)"},
      {"continuation bytes only", std::string(8, '\x80'), 5,
       std::string(5, '\x80') + "... (cut, 8 bytes in all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutText(c.text, c.max), c.cut);
  }
}

}  // namespace
}  // namespace platform::text
