/*
 * Checks which texts a glob pattern matches by running one parameterized test over tables of
 * pattern, text and expected answer. The tables cover wildcards, bracket sets and backslash
 * escapes, and a malformed pattern is expected to answer false. A separate test covers zero bytes,
 * which need strings built with an explicit length.
 */
#include <string>

#include <gtest/gtest.h>

#include "halyard/src/store/glob.h"

namespace halyard::store {
namespace {

struct GlobCase {
  std::string pattern;
  std::string text;
  bool matches;
};

// Names the case in test listings, with bytes outside printable ASCII as \xNN.
void PrintTo(const GlobCase& c, std::ostream* out) {
  // Bytes are read as unsigned char, so 0x80 and above compare as large numbers and both halves
  // index kHex within 0 to 15.
  const auto escaped = [](const std::string& bytes) {
    std::string shown;
    for (const unsigned char byte : bytes) {
      if (byte >= 0x20 && byte < 0x7F) {
        shown += static_cast<char>(byte);
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      }
    }
    return shown;
  };
  *out << "'" << escaped(c.pattern) << "' on '" << escaped(c.text) << "'";
}

class GlobMatchTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatchTest, DecidesByTheRules) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
      << "pattern '" << c.pattern << "' text '" << c.text << "'";
}

// A star may take no bytes, and its first try is not final: for *ab on aab it must go back and
// take the first a.
INSTANTIATE_TEST_SUITE_P(
    QuestionMarkAndStar, GlobMatchTest,
    ::testing::Values(GlobCase{"h?llo", "hello", true}, GlobCase{"h?llo", "hallo", true},
                      GlobCase{"h?llo", "hllo", false}, GlobCase{"h*llo", "hllo", true},
                      GlobCase{"h*llo", "heeeello", true}, GlobCase{"*", "anything", true},
                      GlobCase{"*", "", true}, GlobCase{"***", "", true}, GlobCase{"", "", true},
                      GlobCase{"", "a", false}, GlobCase{"a*b*c", "aXbYc", true},
                      GlobCase{"a*b*c", "abc", true}, GlobCase{"a*b*c", "acb", false},
                      GlobCase{"a**b", "aXXb", true}, GlobCase{"*a", "banana", true},
                      GlobCase{"*ab", "aab", true}, GlobCase{"a*", "", false},
                      GlobCase{"?", "", false}, GlobCase{"A*", "abc", false}));

// The empty set [] matches no byte and [^] matches any one byte, while a set left open matches
// nothing, not even its own text. A reversed range is empty. Ranges compare bytes as unsigned: as
// a signed value 0x80 would be -128 and fall outside 0x01 to 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Sets, GlobMatchTest,
    ::testing::Values(
        GlobCase{"h[ae]llo", "hello", true}, GlobCase{"h[ae]llo", "hallo", true},
        GlobCase{"h[ae]llo", "hillo", false}, GlobCase{"h[^e]llo", "hallo", true},
        GlobCase{"h[^e]llo", "hello", false}, GlobCase{"h[!e]llo", "hallo", true},
        GlobCase{"h[!e]llo", "hello", false}, GlobCase{"h[a-b]llo", "hbllo", true},
        GlobCase{"h[b-a]llo", "hbllo", false}, GlobCase{"h[b-a]llo", "hallo", false},
        GlobCase{"[a-]", "-", true}, GlobCase{"[a-]", "a", true}, GlobCase{"[a-]]", "-]", true},
        GlobCase{"[\\]", "\\", true}, GlobCase{"[*?[]", "?", true}, GlobCase{"[*?[]", "x", false},
        GlobCase{"[abc", "a", false}, GlobCase{"[abc", "[abc", false}, GlobCase{"[]", "", false},
        GlobCase{"[]", "]", false}, GlobCase{"[^]", "x", true}, GlobCase{"[!]", "]", true},
        GlobCase{"[^]", "", false}, GlobCase{"a[", "a[", false}, GlobCase{"a[^", "a^", false},
        GlobCase{"*[", "x[", false}, GlobCase{"[\x01-\xFF]", "\x80", true},
        GlobCase{"[\x80-\xFF]", "\x7F", false}));

// A backslash with nothing after it matches nothing, not even a backslash.
INSTANTIATE_TEST_SUITE_P(
    Escapes, GlobMatchTest,
    ::testing::Values(GlobCase{"h\\*llo", "h*llo", true}, GlobCase{"h\\*llo", "hello", false},
                      GlobCase{"\\?", "?", true}, GlobCase{"\\?", "a", false},
                      GlobCase{"\\[a]", "[a]", true}, GlobCase{"\\\\", "\\", true},
                      GlobCase{"a\\", "a\\", false}, GlobCase{"a\\", "a", false},
                      GlobCase{"*\\", "x\\", false}));

TEST(GlobMatchBytesTest, ComparesEveryByteIncludingZero) {
  // The explicit lengths keep the bytes from the zero on; a string made from the literal alone
  // would end after a.
  EXPECT_TRUE(glob_match(std::string("a\0*", 3), std::string("a\0bc", 4)));
  EXPECT_FALSE(glob_match(std::string("a\0", 2), std::string("a\1", 2)));
}

}  // namespace
}  // namespace halyard::store
