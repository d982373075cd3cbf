/*
 * Checks the commands that work on a key of any kind: ttl, keys, del, exists and expire. The tests
 * fill the fixture's store, move its manual clock past a deadline where expiry matters, and
 * compare the answers. raw_size then shows what the answers cannot: an expired key counts there
 * until something removes it, which separates the commands that clear such a key from those that
 * only skip it.
 */
#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <string_view>

#include "halyard/src/store/keys.h"
#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

using KeysTest = StoreTest;

// Sorts a copy, so that a KEYS answer is compared by its names and not by the order they come in.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(KeysTest, TtlAnswersMissingNoDeadlineAndWholeSecondsLeft) {
  EXPECT_EQ(store.ttl("missing"), -2);
  store.set("plain", b("v"));
  EXPECT_EQ(store.ttl("plain"), -1);

  store.set("k", b("v"), TimeToLive::seconds(10));
  EXPECT_EQ(store.ttl("k"), 10);
  // With one nanosecond gone, 9.999999999 s are left, and the answer is cut to 9.
  clock.advance(1ns);
  EXPECT_EQ(store.ttl("k"), 9);
  // Brings the time gone to exactly 9.5 s. The half second left is cut to 0, which still means a
  // live key; -2 comes at the full 10 s.
  clock.advance(9500ms - 1ns);
  EXPECT_EQ(store.ttl("k"), 0);
  clock.advance(500ms);
  EXPECT_EQ(store.ttl("k"), -2);
  EXPECT_EQ(raw_size(store), 1u) << "TTL removes the expired key";
}

TEST_F(KeysTest, KeysMatchesTheGlobAndSkipsExpiredKeys) {
  store.set("user:1", b("a"));
  store.set("user:2", b("b"));
  store.set("order:1", b("c"));
  store.set("user:3", b("d"), TimeToLive::seconds(1));
  clock.advance(1s);

  EXPECT_EQ(sorted(texts(store.keys("user:*"))), (std::vector<std::string>{"user:1", "user:2"}));
  EXPECT_EQ(sorted(texts(store.keys("*"))),
            (std::vector<std::string>{"order:1", "user:1", "user:2"}));
  EXPECT_TRUE(store.keys("[user").empty());
  EXPECT_EQ(raw_size(store), 4u) << "KEYS leaves the expired key in place";
}

TEST_F(KeysTest, DelCountsLiveKeysOnceAndRemovesExpiredOnes) {
  store.set("a", b("1"));
  store.set("gone", b("x"), TimeToLive::seconds(1));
  clock.advance(1s);

  // The second "a" finds nothing, as the first removed it, and "gone" is removed without being
  // counted: the answer is 1 and the map is empty.
  EXPECT_EQ(store.del(list({"a", "a", "missing", "gone"})), 1u);
  EXPECT_EQ(raw_size(store), 0u);
}

// The names of removed keys go on with their values when those are not Strings, for the Store to
// free with them after the lock; a String's name is freed at once, as its String is on this
// thread anyway.
TEST_F(KeysTest, DelHandsOnTheNamesOfValuesThatAreNotStrings) {
  store.set("text", b("1"));
  const FieldAndValue pair{"f", "v"};
  ASSERT_TRUE(store.hset("hash", std::span(&pair, 1)).has_value());
  const std::string_view names[] = {"text", "hash", "missing"};
  // Calls the routine below store.del, whose answer is only the count. "missing" adds to neither
  // list.
  store.with_key_space([&](KeySpace& data) {
    DroppedValues dropped;
    DroppedKeys dropped_keys;
    EXPECT_EQ(del(data, std::span<const std::string_view>(names), dropped, dropped_keys), 2u);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].kind(), ValueKind::String);
    EXPECT_EQ(dropped[1].kind(), ValueKind::Hash);
    ASSERT_EQ(dropped_keys.size(), 1u);
    EXPECT_EQ(dropped_keys[0].view(), "hash");
  });
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(KeysTest, ExistsCountsEachNamingOfALiveKey) {
  store.set("a", b("1"));
  store.set("gone", b("x"), TimeToLive::seconds(1));
  clock.advance(1s);

  EXPECT_EQ(store.exists(list({"a", "a", "a"})), 3u);
  EXPECT_EQ(store.exists(list({"gone", "missing"})), 0u);
  EXPECT_EQ(raw_size(store), 2u) << "EXISTS leaves the expired key in place";
}

TEST_F(KeysTest, ExpireOfMissingOrExpiredKeyIsFalse) {
  EXPECT_FALSE(store.expire("missing", 10));
  EXPECT_EQ(raw_size(store), 0u);

  store.set("gone", b("x"), TimeToLive::seconds(1));
  clock.advance(1s);
  EXPECT_FALSE(store.expire("gone", 10));
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(KeysTest, ExpireSetsTheDeadlineOfAnyKindAndKeepsTheValue) {
  const std::vector<FieldAndValue> pairs{{"f", "v"}};
  store.hset("h", pairs);
  EXPECT_TRUE(store.expire("h", 30));
  EXPECT_EQ(store.ttl("h"), 30);
  EXPECT_EQ(text(store.hget("h", "f").value()), "v");

  EXPECT_TRUE(store.expire("h", 5));
  EXPECT_EQ(store.ttl("h"), 5) << "a new deadline replaces the old one";

  // A time to live of 0 still answers true, since the key was there, but the key goes without the
  // clock moving.
  EXPECT_TRUE(store.expire("h", 0));
  EXPECT_EQ(store.exists(list({"h"})), 0u);
}

TEST_F(KeysTest, EnormousTimesToLiveSaturateAndKeepTheKey) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  store.set("s", b("v"), TimeToLive::seconds(kMax));
  store.set("t", b("v"));
  EXPECT_TRUE(store.expire("t", kMax));
  // The seconds are already at their largest, so adding the fraction must saturate too and not
  // wrap to an early deadline.
  store.set("u", b("v"), TimeToLive::from_parts(kMax, 999999999));

  clock.advance(std::chrono::hours(24 * 365 * 200));
  for (const char* key : {"s", "t", "u"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(text(store.get(key).value()), "v");
    EXPECT_GT(store.ttl(key), 0);
  }
}

}  // namespace
}  // namespace halyard::store::testing
