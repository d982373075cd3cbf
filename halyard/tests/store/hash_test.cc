/*
 * Exercises the store's hash operations through the fixture's store and its hand-moved clock. The
 * tests fix what each call answers for present, missing, expired and wrongly typed keys, and then
 * read the store back to see what the call left behind. A parameterized test at the end covers
 * increments, pairing each stored text and amount with either the new value or the error's text.
 */
#include <algorithm>
#include <chrono>
#include <map>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

using Pairs = std::vector<FieldAndValue>;

Pairs pairs(std::initializer_list<FieldAndValue> items) { return Pairs(items); }

// The sorted map lets a test compare all fields at once without depending on the order in which
// the hash walks them.
std::map<std::string, std::string> as_map(const HashFields& fields) {
  std::map<std::string, std::string> out;
  for (const auto& [field, value] : fields) out.emplace(field.to_string(), value.to_string());
  return out;
}

using HashTest = StoreTest;

TEST_F(HashTest, HsetCountsNewFieldsAndReplacesValues) {
  EXPECT_EQ(store.hset("h", pairs({{"a", "1"}})).value(), 1u);
  // Three pairs answer 2, because a is already there: its value is replaced but only b and c count
  // as new.
  EXPECT_EQ(store.hset("h", pairs({{"a", "2"}, {"b", "3"}, {"c", "4"}})).value(), 2u);
  EXPECT_EQ(as_map(store.hgetall("h").value()),
            (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}, {"c", "4"}}));
}

TEST_F(HashTest, HsetOfOneFieldTwiceKeepsTheLastValue) {
  // The second f finds the field the first one made, so the call counts one new field, not two.
  EXPECT_EQ(store.hset("h", pairs({{"f", "a"}, {"f", "b"}})).value(), 1u);
  EXPECT_EQ(text(store.hget("h", "f").value()), "b");
}

TEST_F(HashTest, HsetWithoutPairsCreatesAnEmptyHash) {
  EXPECT_EQ(store.hset("h", Pairs{}).value(), 0u);
  EXPECT_EQ(store.exists(list({"h"})), 1u);
  EXPECT_TRUE(store.hgetall("h").value().empty());
}

// Removing the last field does not remove the key. Code that treats an empty hash as a missing key
// would break the existence, listing and type checks here.
TEST_F(HashTest, HdelOfEveryFieldLeavesAnEmptyHashUnderTheKey) {
  store.hset("h", pairs({{"a", "1"}, {"b", "2"}}));
  // Of the four names only two count: the second a is already gone by then, and zz was never
  // there.
  EXPECT_EQ(store.hdel("h", list({"a", "b", "a", "zz"})).value(), 2u);
  EXPECT_EQ(store.exists(list({"h"})), 1u);
  EXPECT_EQ(texts(store.keys("*")), (std::vector<std::string>{"h"}));
  // The answer -1 stands for a key that exists without a deadline.
  EXPECT_EQ(store.ttl("h"), -1);
  EXPECT_TRUE(store.hgetall("h").value().empty());
  EXPECT_FALSE(store.hexists("h", "a").value());
  EXPECT_EQ(store.get("h").error().message(), kWrongType) << "the key still holds a hash";
}

TEST_F(HashTest, ReadsAnswerTheFieldsThatArePresent) {
  store.hset("h", pairs({{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(text(store.hget("h", "a").value()), "1");
  // An absent field is a successful result holding no value, which keeps it apart from an error
  // such as the wrong type.
  EXPECT_EQ(store.hget("h", "zz").value(), std::nullopt);
  EXPECT_TRUE(store.hexists("h", "b").value());
  auto values = texts(store.hvals("h").value());
  // Sorted first, since the test relies on no particular walk order.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
}

TEST_F(HashTest, HgetallAndHvalsWalkInOneOrder) {
  std::vector<std::string> texts;
  for (int i = 0; i < 50; ++i) {
    texts.push_back("f" + std::to_string(i));
    texts.push_back("v" + std::to_string(i));
  }
  Pairs many;
  // The pairs are built only once texts is complete, so no later growth of the vector can move the
  // strings they are made from.
  for (std::size_t i = 0; i < texts.size(); i += 2) many.emplace_back(texts[i], texts[i + 1]);
  store.hset("h", many);
  const HashFields fields = store.hgetall("h").value();
  const std::vector<Bytes> values = store.hvals("h").value();
  ASSERT_EQ(fields.size(), values.size());
  // Values are compared position by position, so a caller may match the two replies by index as
  // long as the hash is not changed between them.
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].second, values[i]);
}

TEST_F(HashTest, MissingKeyAnswersAndCreatesNothing) {
  EXPECT_EQ(store.hget("h", "f").value(), std::nullopt);
  EXPECT_EQ(store.hdel("h", list({"f"})).value(), 0u);
  EXPECT_TRUE(store.hvals("h").value().empty());
  EXPECT_TRUE(store.hgetall("h").value().empty());
  EXPECT_FALSE(store.hexists("h", "f").value());
  // Neither the reads nor hdel may leave an empty hash behind, unlike hset without pairs, which
  // does create one.
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(HashTest, EveryOperationOnAStringIsWrongTypeAndChangesNothing) {
  store.set("s", b("text"));
  EXPECT_EQ(store.hset("s", pairs({{"f", "v"}})).error().message(), kWrongType);
  EXPECT_EQ(store.hget("s", "f").error().message(), kWrongType);
  EXPECT_EQ(store.hdel("s", list({"f"})).error().message(), kWrongType);
  EXPECT_EQ(store.hvals("s").error().message(), kWrongType);
  EXPECT_EQ(store.hgetall("s").error().message(), kWrongType);
  EXPECT_EQ(store.hexists("s", "f").error().message(), kWrongType);
  EXPECT_EQ(store.hincrby("s", "f", 1).error().message(), kWrongType);
  // Reading the text back shows that the refused writes, hset, hdel and hincrby, left the String
  // alone.
  EXPECT_EQ(text(store.get("s").value()), "text");
}

TEST_F(HashTest, ExpiredKeyCountsAsMissingAndIsRemoved) {
  store.set("s", b("text"), TimeToLive::seconds(1));
  store.hset("h", pairs({{"f", "v"}}));
  store.expire("h", 1);
  // The clock lands exactly on both deadlines, so a key already counts as expired at its deadline,
  // not only after it.
  clock.advance(1s);

  EXPECT_EQ(store.hget("s", "f").value(), std::nullopt) << "no WrongType for an expired String";
  EXPECT_TRUE(store.hgetall("h").value().empty());
  // No sweep has run: the two reads above removed the keys they found expired.
  EXPECT_EQ(raw_size(store), 0u);

  store.set("s", b("text"), TimeToLive::seconds(1));
  clock.advance(1s);
  // The expired String is dropped before its type matters, so hset makes a new hash and counts one
  // new field.
  EXPECT_EQ(store.hset("s", pairs({{"f", "v"}})).value(), 1u);
  EXPECT_EQ(store.ttl("s"), -1) << "the new hash has no deadline";
}

TEST_F(HashTest, WritesKeepTheKeysDeadline) {
  store.hset("h", pairs({{"f", "1"}}));
  store.expire("h", 100);
  store.hset("h", pairs({{"g", "2"}}));
  store.hincrby("h", "f", 1);
  store.hdel("h", list({"g"}));
  // The clock has not moved, so the full 100 seconds must remain after all three kinds of write.
  EXPECT_EQ(store.ttl("h"), 100);
}

TEST_F(HashTest, HincrbyOnMissingKeyCreatesTheField) {
  // A missing field counts as 0, so the amount itself becomes the value.
  EXPECT_EQ(store.hincrby("h", "n", 5).value(), 5);
  EXPECT_EQ(text(store.hget("h", "n").value()), "5");
}

struct IncrementCase {
  // Also used as the test's name suffix, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::string stored;
  std::int64_t amount;
  std::string reply;  // the new value in decimal, or the error's text
};

void PrintTo(const IncrementCase& c, std::ostream* out) { *out << c.name; }

// StoreTest already brings the test base class, so only the parameter interface is added here.
class HincrbyTest : public StoreTest, public ::testing::WithParamInterface<IncrementCase> {};

TEST_P(HincrbyTest, ReadsStrictlyAndRefusesOverflow) {
  const IncrementCase& c = GetParam();
  store.hset("h", pairs({{"f", c.stored}}));
  const StoreResult<std::int64_t> result = store.hincrby("h", "f", c.amount);
  EXPECT_EQ(result ? std::to_string(*result) : result.error().message(), c.reply);
  // After a success the field holds the same decimal text as the reply, so a stored 007 plus 1
  // reads back as 8.
  EXPECT_EQ(text(store.hget("h", "f").value()), result ? c.reply : c.stored)
      << "a refused increment leaves the field as it was";
}

constexpr char kNotInteger[] = "ERR hash value is not an integer";
constexpr char kOverflow[] = "ERR increment or decrement would overflow";

// The stored text is parsed before the amount is added: -9223372036854775809 is refused as no
// integer, although adding 1 would bring it into range. The limits themselves are reachable, as 0
// plus INT64_MIN shows, and only a sum beyond them overflows. The \xFF literal is split so that
// the 1 after it is not read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Values, HincrbyTest,
    ::testing::Values(
        IncrementCase{"letters", "abc", 3, kNotInteger}, IncrementCase{"empty", "", 3, kNotInteger},
        IncrementCase{"lone_plus", "+", 3, kNotInteger},
        IncrementCase{"lone_minus", "-", 3, kNotInteger},
        IncrementCase{"leading_space", " 7", 3, kNotInteger},
        IncrementCase{"decimal_point", "7.0", 3, kNotInteger},
        IncrementCase{"exponent", "1e3", 3, kNotInteger},
        IncrementCase{"twenty_digits", "12345678901234567890", 3, kNotInteger},
        IncrementCase{"invalid_utf8",
                      "\xFF"
                      "1",
                      3, kNotInteger},
        IncrementCase{"just_past_most_negative", "-9223372036854775809", 1, kNotInteger},
        IncrementCase{"negative", "-12", 2, "-10"},
        IncrementCase{"plus_sign_dropped", "+5", 0, "5"},
        IncrementCase{"leading_zeros", "007", 1, "8"},
        IncrementCase{"most_negative", "-9223372036854775808", 0, "-9223372036854775808"},
        IncrementCase{"up_to_the_top", "9223372036854775806", 1, "9223372036854775807"},
        IncrementCase{"past_the_top", "9223372036854775807", 1, kOverflow},
        IncrementCase{"past_the_bottom", "-9223372036854775808", -1, kOverflow},
        IncrementCase{"amount_past_the_top", "1", INT64_MAX, kOverflow},
        IncrementCase{"amount_at_the_bottom", "0", INT64_MIN, "-9223372036854775808"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halyard::store::testing
