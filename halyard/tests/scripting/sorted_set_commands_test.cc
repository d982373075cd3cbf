// Script commands on sorted sets, run through the dispatcher.
#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

// Drives the sorted set commands through run() and compares the reply texts. A test starts with an
// empty key map, while the commands inside it share that map, so a later expectation depends on
// the earlier calls. The prefix of the text matters: "error:" is an Error reply that the command
// returned, "failure:" is an outcome that has no reply. all() reads a whole set back in score
// order, which shows what a write left behind.
class SortedSetCommandsTest : public CommandTest {
 protected:
  std::string all(std::string_view key) { return run("ZRANGE", {key, "0", "-1", "WITHSCORES"}); }
};

const std::string kNotFloat = "failure: ERR value is not a valid float";

// The reply counts added members, not changed ones: the second call moves b from 2 to 3 and still
// answers 0.
TEST_F(SortedSetCommandsTest, ZaddCountsNewMembersAndUpdatesScores) {
  EXPECT_EQ(run("ZADD", {"z", "1", "a", "2", "b"}), "2");
  EXPECT_EQ(run("ZADD", {"z", "1", "a", "3", "b"}), "0");
  EXPECT_EQ(run("ZSCORE", {"z", "b"}), "\"3\"");
  EXPECT_EQ(run("ZADD", {"z", "1", "a", "2"}),
            "error: ERR wrong number of arguments for 'zadd' command");
  // No option words are recognised. Three words after the key cannot form pairs, so the count
  // check answers first; with an even count, as in the next call, NX is read as a score and fails
  // there.
  EXPECT_EQ(run("ZADD", {"z", "NX", "1", "a"}),
            "error: ERR wrong number of arguments for 'zadd' command");
  EXPECT_EQ(run("ZADD", {"z", "NX", "a"}), kNotFloat);
  EXPECT_EQ(run("ZADD", {"z", " 1", "a"}), kNotFloat);
}

// Pairs are applied one by one and the key is made before the first score is read. So a stays in z
// although x fails, and e exists with no members.
TEST_F(SortedSetCommandsTest, ABadScoreKeepsTheEarlierPairsAndTheNewKey) {
  EXPECT_EQ(run("ZADD", {"z", "1", "a", "x", "b"}), kNotFloat);
  EXPECT_EQ(run("ZCARD", {"z"}), "1");
  EXPECT_EQ(run("ZADD", {"e", "x", "a"}), kNotFloat);
  EXPECT_EQ(run("ZCARD", {"e"}), "0");
  EXPECT_EQ(run("EXISTS", {"e"}), "1");
}

TEST_F(SortedSetCommandsTest, ScoreTexts) {
  EXPECT_EQ(run("ZADD", {"z", "inf", "a", "-INF", "b", "nan", "c", "-0", "d", "2.5", "e"}), "5");
  EXPECT_EQ(run("ZSCORE", {"z", "a"}), "\"inf\"");
  EXPECT_EQ(run("ZSCORE", {"z", "b"}), "\"-inf\"");
  EXPECT_EQ(run("ZSCORE", {"z", "c"}), "\"NaN\"");
  // The two ways of reading a score print negative zero differently: ZSCORE gives -0, WITHSCORES
  // below gives 0. NaN sorts after inf.
  EXPECT_EQ(run("ZSCORE", {"z", "d"}), "\"-0\"");
  EXPECT_EQ(run("ZSCORE", {"z", "e"}), "\"2.5\"");
  EXPECT_EQ(run("ZSCORE", {"z", "nope"}), "nil");
  EXPECT_EQ(all("z"),
            "[\"b\", \"-inf\", \"d\", \"0\", \"e\", \"2.5\", \"a\", \"inf\", \"c\", \"NaN\"]");
}

TEST_F(SortedSetCommandsTest, LargeScoresShowTheirShortestDigits) {
  EXPECT_EQ(run("ZADD", {"z", "1180591620717411303424", "m"}), "1");
  // The score is 2^70. The text keeps the shortest digits that read back as the same double and
  // pads with zeros instead of using an exponent.
  EXPECT_EQ(run("ZSCORE", {"z", "m"}), "\"1180591620717411300000\"");
  EXPECT_EQ(all("z"), "[\"m\", \"1180591620717411300000\"]");
}

TEST_F(SortedSetCommandsTest, Zrange) {
  run("ZADD", {"z", "1", "a", "2", "b"});
  EXPECT_EQ(run("ZRANGE", {"z", "0", "-1", "withscores"}), "[\"a\", \"1\", \"b\", \"2\"]");
  // An unknown trailing word is ignored rather than refused.
  EXPECT_EQ(run("ZRANGE", {"z", "0", "-1", "foo"}), "[\"a\", \"b\"]");
  // With two members, -1 means index 1, and the stop of 5 is cut to the last index.
  EXPECT_EQ(run("ZRANGE", {"z", "-1", "5"}), "[\"b\"]");
  EXPECT_EQ(run("ZRANGE", {"z", "x", "1"}), "failure: ERR value is not an integer or out of range");
  EXPECT_EQ(run("ZRANGE", {"missing", "0", "-1"}), "[]");
}

TEST_F(SortedSetCommandsTest, Zrangebyscore) {
  run("ZADD", {"z", "1", "a", "1.5", "b", "2", "c", "3", "d", "nan", "n"});
  struct Case {
    std::initializer_list<std::string_view> args;
    std::string reply;
  };
  // A "(" makes a bound exclusive. An unreadable bound is no error: "abc" as the start still lets
  // in a at 1. The escaped bytes around "(1" and "2" are skipped like plain spaces, while the two
  // later prefixes spoil the bound, since a start of 3 would return d alone. A negative LIMIT
  // count means no limit, and a LIMIT that is incomplete or not numeric has no effect. Member n,
  // scored NaN, falls in no range.
  const Case cases[] = {
      {{"z", "(1", "2"}, "[\"b\", \"c\"]"},
      {{"z", "1", "(2"}, "[\"a\", \"b\"]"},
      {{"z", "(1", "(1"}, "[]"},
      {{"z", "-inf", "+inf"}, "[\"a\", \"b\", \"c\", \"d\"]"},
      {{"z", "abc", "1.5"}, "[\"a\", \"b\"]"},
      {{"z", " 2 ", "\t3"}, "[\"c\", \"d\"]"},
      {{"z", "\xE3\x80\x80(1\xC2\xA0",
        "\xE2\x80\xA8"
        "2\xE2\x80\x8A"},
       "[\"b\", \"c\"]"},
      {{"z",
        "\xE2\x80\x8B"
        "3",
        "+inf"},
       "[\"a\", \"b\", \"c\", \"d\"]"},
      {{"z",
        "\xFF"
        "3",
        "+inf"},
       "[\"a\", \"b\", \"c\", \"d\"]"},
      {{"z", "(-inf", "1"}, "[\"a\"]"},
      {{"z", "-inf", "+inf", "LIMIT", "1", "2"}, "[\"b\", \"c\"]"},
      {{"z", "-inf", "+inf", "limit", "1", "-5"}, "[\"b\", \"c\", \"d\"]"},
      {{"z", "-inf", "+inf", "LIMIT", "x", "y"}, "[\"a\", \"b\", \"c\", \"d\"]"},
      {{"z", "-inf", "+inf", "LIMIT", "1"}, "[\"a\", \"b\", \"c\", \"d\"]"},
      {{"z", "-inf", "+inf", "WITHSCORES", "LIMIT", "0", "1"}, "[\"a\", \"1\"]"},
      {{"z", "nan", "+inf"}, "[]"},
      {{"missing", "-inf", "+inf"}, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(run("ZRANGEBYSCORE", c.args), c.reply);
  }
}

TEST_F(SortedSetCommandsTest, ZremAndZremrangebyscoreKeepTheKey) {
  run("ZADD", {"z", "1", "a", "2", "b", "3", "c"});
  EXPECT_EQ(run("ZREMRANGEBYSCORE", {"z", "(1", "+inf"}), "2");
  EXPECT_EQ(all("z"), "[\"a\", \"1\"]");
  // The repeated a is already gone the second time and zz was never there, so the count is 1. The
  // emptied key stays.
  EXPECT_EQ(run("ZREM", {"z", "a", "a", "zz"}), "1");
  EXPECT_EQ(run("ZCARD", {"z"}), "0");
  EXPECT_EQ(run("EXISTS", {"z"}), "1");
  EXPECT_EQ(run("ZREMRANGEBYSCORE", {"missing", "-inf", "+inf"}), "0");
  EXPECT_EQ(run("ZREM", {"missing", "a"}), "0");
}

TEST_F(SortedSetCommandsTest, OtherKindsAndMissingKeys) {
  run("RPUSH", {"l", "a"});
  EXPECT_EQ(run("ZCARD", {"l"}), kWrongTypeError);
  EXPECT_EQ(run("ZSCORE", {"l", "a"}), kWrongTypeError);
  EXPECT_EQ(run("ZRANGE", {"l", "0", "-1"}), kWrongTypeError);
  EXPECT_EQ(run("ZADD", {"l", "1", "a"}), kWrongTypeError);
  EXPECT_EQ(run("ZCARD", {"missing"}), "0");
  EXPECT_EQ(run("ZSCORE", {"missing", "a"}), "nil");
}

}  // namespace
}  // namespace halyard::scripting::testing
