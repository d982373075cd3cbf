/*
 * Runs the string calls of a Store, mainly SET, GET and MGET, against missing, live and expired
 * keys and keys of other kinds. Time moves only through the fixture's clock, so each test can stop
 * exactly on a deadline. An expired key reads as missing, yet its entry may still lie in the key
 * map; raw_size counts such entries and so tells whether a call removed one or left it. The SET
 * flags are covered by a table that pairs each starting state with the answer expected.
 */
#include <chrono>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

using StringTest = StoreTest;

TEST_F(StringTest, SetThenGetGivesTheBytes) {
  // The explicit length keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "a".
  const std::string binary("a\0b\xFF", 4);
  EXPECT_TRUE(store.set("k", b(binary)));
  EXPECT_EQ(text(store.get("k").value()), binary);
  EXPECT_EQ(store.get("missing").value(), std::nullopt);
}

TEST_F(StringTest, GetSharesTheStoredBytes) {
  store.set("k", b("value"));
  const auto first = store.get("k").value();
  const auto second = store.get("k").value();
  // Equal data pointers show that both answers refer to one buffer, so GET makes no copy of the
  // bytes.
  EXPECT_EQ(first->data(), second->data());
}

TEST_F(StringTest, GetOfAnotherKindIsWrongTypeButMgetGivesNone) {
  const std::vector<FieldAndValue> pairs{{"f", "v"}};
  ASSERT_TRUE(store.hset("h", pairs).has_value());
  const auto got = store.get("h");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), kWrongType);
  EXPECT_EQ(store.mget(list({"h"}))[0], std::nullopt);
}

TEST_F(StringTest, GetOfExpiredKeyOfAnotherKindIsMissingAndRemovesIt) {
  store.sadd("s", list({"m"}));
  store.expire("s", 1);
  clock.advance(1s);
  // The deadline has been reached but nothing has looked at the key, so the entry is still
  // counted. GET must then test expiry before kind: the other order would answer wrong type for a
  // set.
  EXPECT_EQ(raw_size(store), 1u);
  EXPECT_EQ(store.get("s").value(), std::nullopt);
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(StringTest, TimeToLiveOfZeroIsExpiredAtOnce) {
  // The deadline equals the present moment, and a key counts as expired once the clock reaches its
  // deadline, so no advance is needed.
  store.set("k", b("v"), TimeToLive::seconds(0));
  EXPECT_EQ(store.exists(list({"k"})), 0u);
  EXPECT_EQ(store.get("k").value(), std::nullopt);
  EXPECT_EQ(store.ttl("k"), -2);
}

// One SET to try: before is the key's state when it comes, nx and xx are its flags, and stored is
// both the expected return value and whether the new text must be readable afterwards.
struct SetFlagsCase {
  const char* name;
  enum { Missing, Live, Expired } before;
  bool nx;
  bool xx;
  bool stored;
};

void PrintTo(const SetFlagsCase& c, std::ostream* out) { *out << c.name; }

class SetFlagsTest : public StoreTest, public ::testing::WithParamInterface<SetFlagsCase> {};

TEST_P(SetFlagsTest, StoresOnlyWhenTheFlagsAllow) {
  const SetFlagsCase& c = GetParam();
  // Live and Expired start from the same 5 s entry; only Expired moves the clock, and exactly to
  // the deadline.
  if (c.before != SetFlagsCase::Missing) store.set("k", b("old"), TimeToLive::seconds(5));
  if (c.before == SetFlagsCase::Expired) clock.advance(5s);

  EXPECT_EQ(store.set("k", b("new"), std::nullopt, c.nx, c.xx), c.stored);

  // Stays empty when SET is refused on a missing or expired key, since GET then finds nothing.
  std::optional<std::string> expected;
  if (c.stored) {
    expected = "new";
  } else if (c.before == SetFlagsCase::Live) {
    expected = "old";
  }
  EXPECT_EQ(text(store.get("k").value()), expected);
}

// An expired key behaves as a missing one: nx stores over it and xx refuses. With both flags set,
// one of them fails in either state, so nothing is stored.
INSTANTIATE_TEST_SUITE_P(
    Flags, SetFlagsTest,
    ::testing::Values(SetFlagsCase{"plain_on_missing", SetFlagsCase::Missing, false, false, true},
                      SetFlagsCase{"plain_on_live", SetFlagsCase::Live, false, false, true},
                      SetFlagsCase{"nx_on_missing", SetFlagsCase::Missing, true, false, true},
                      SetFlagsCase{"nx_on_live", SetFlagsCase::Live, true, false, false},
                      SetFlagsCase{"nx_on_expired", SetFlagsCase::Expired, true, false, true},
                      SetFlagsCase{"xx_on_missing", SetFlagsCase::Missing, false, true, false},
                      SetFlagsCase{"xx_on_live", SetFlagsCase::Live, false, true, true},
                      SetFlagsCase{"xx_on_expired", SetFlagsCase::Expired, false, true, false},
                      SetFlagsCase{"both_on_missing", SetFlagsCase::Missing, true, true, false},
                      SetFlagsCase{"both_on_live", SetFlagsCase::Live, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringTest, XxOnExpiredKeyLeavesTheEntryInPlace) {
  store.set("k", b("old"), TimeToLive::seconds(1));
  clock.advance(2s);
  EXPECT_FALSE(store.set("k", b("new"), std::nullopt, false, true));
  // A refused SET does not clean up the expired entry, whereas GET would; hence the count is taken
  // without reading the key.
  EXPECT_EQ(raw_size(store), 1u);
}

TEST_F(StringTest, SetReplacesAHashAndItsDeadline) {
  const std::vector<FieldAndValue> pairs{{"f", "v"}};
  store.hset("k", pairs);
  store.expire("k", 100);
  EXPECT_TRUE(store.set("k", b("text")));
  EXPECT_EQ(text(store.get("k").value()), "text");
  // -1 is the answer for a key without a deadline, so the hash's 100 s did not carry over to the
  // string.
  EXPECT_EQ(store.ttl("k"), -1);
}

TEST_F(StringTest, SetWithTimeToLiveKeepsKeyUntilTheDeadline) {
  store.set("k", b("v"), TimeToLive::milliseconds(1500));
  // 1499 ms is the last whole millisecond before the 1500 ms deadline; one more reaches it and the
  // key is gone.
  clock.advance(1499ms);
  EXPECT_EQ(text(store.get("k").value()), "v");
  clock.advance(1ms);
  EXPECT_EQ(store.get("k").value(), std::nullopt);
}

TEST_F(StringTest, MgetAnswersEveryKeyInOrder) {
  store.set("a", b("1"));
  store.set("gone", b("x"), TimeToLive::seconds(1));
  store.sadd("s", list({"m"}));
  clock.advance(1s);

  // The repeated "a" must be answered twice, and the set gives an empty answer instead of failing
  // the whole call.
  const auto values = store.mget(list({"a", "missing", "gone", "s", "a"}));
  const std::vector<std::optional<std::string>> expected{"1", std::nullopt, std::nullopt,
                                                         std::nullopt, "1"};
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(text(values[i]), expected[i]) << i;
  EXPECT_EQ(raw_size(store), 3u) << "MGET leaves the expired key in place";
}

}  // namespace
}  // namespace halyard::store::testing
