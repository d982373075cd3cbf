/*
 * Checks the lossy UTF-8 decoder against a table of byte strings and expected texts, then the
 * exact reply text of each StoreError made here. The two meet in the no_group error, whose key and
 * group names may hold invalid bytes and must come out decoded in the message.
 */
#include <string>

#include <gtest/gtest.h>

#include "halyard/src/store/store_error.h"
#include "halyard/src/store/utf8.h"

namespace halyard::store {
namespace {

// The replacement character in UTF-8, expected once for each invalid piece.
const std::string kR = "\xEF\xBF\xBD";

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string text;
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class DecodeUtf8LossyTest : public ::testing::TestWithParam<Utf8Case> {};

// A cut-off but so far valid sequence counts as one piece, so E2 82 before "x" gives one
// replacement. A byte that cannot continue the sequence starts a new piece: ED A0 80 gives three,
// since A0 may not follow ED.
TEST_P(DecodeUtf8LossyTest, ReplacesEachMaximalInvalidSubsequence) {
  EXPECT_EQ(decode_utf8_lossy(GetParam().bytes), GetParam().text);
}

// Some literals are split because a hex escape takes in every hex digit after it: "\xFF" written
// together with "b" would be read as one longer escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8LossyTest,
    ::testing::Values(Utf8Case{"ascii", "plain", "plain"},
                      Utf8Case{"multibyte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                      Utf8Case{"stray_ff",
                               "a\xFF"
                               "b",
                               "a" + kR + "b"},
                      Utf8Case{"two_strays", "\x80\x80", kR + kR},
                      Utf8Case{"truncated_three",
                               "\xE2\x82"
                               "x",
                               kR + "x"},
                      Utf8Case{"truncated_at_end", "\xF0\x9F\x98", kR},
                      Utf8Case{"overlong", "\xC0\xAF", kR + kR},
                      Utf8Case{"surrogate", "\xED\xA0\x80", kR + kR + kR},
                      Utf8Case{"above_max", "\xF4\x90\x80\x80", kR + kR + kR + kR},
                      Utf8Case{"lead_then_lead", "\xE2\xE2\x82\xAC", kR + "\xE2\x82\xAC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreErrorTest, TextsAreTheReplies) {
  EXPECT_EQ(StoreError::wrong_type().message(),
            "WRONGTYPE Operation against a key holding the wrong kind of value");
  EXPECT_EQ(StoreError::no_group("k", "g").message(),
            "NOGROUP No such key 'k' or consumer group 'g'");
  EXPECT_EQ(StoreError::busy_group().message(), "BUSYGROUP Consumer Group name already exists");
  EXPECT_EQ(StoreError::group_needs_key().message(),
            "ERR The XGROUP subcommand requires the key to exist");
  // A custom text passes through unchanged, so the caller supplies the ERR prefix.
  EXPECT_EQ(StoreError::custom("ERR index out of range").message(), "ERR index out of range");
  EXPECT_EQ(StoreError::no_such_key().message(), "ERR no such key");
}

TEST(StoreErrorTest, NoGroupDecodesInvalidBytes) {
  const StoreError error = StoreError::no_group("k\xFF", "\xFFg");
  EXPECT_EQ(error.message(), "NOGROUP No such key 'k" + kR + "' or consumer group '" + kR + "g'");
  EXPECT_EQ(error.kind(), StoreError::Kind::NoGroup);
  // key() gives the decoded name, not the raw bytes passed in.
  EXPECT_EQ(error.key(), "k" + kR);
}

}  // namespace
}  // namespace halyard::store
