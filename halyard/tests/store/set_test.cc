/*
 * Checks the store's set operations: adding, removing, listing and testing members, and how they
 * treat missing keys, keys of another type and deadlines. A set that becomes empty stays under its
 * key, so the tests tell it from a missing key by asking whether the key exists, not by listing
 * its members.
 */
#include <algorithm>
#include <chrono>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

using SetTest = StoreTest;

// Sorted so that no expectation rests on the order in which smembers lists them.
std::vector<std::string> members(Store& store, std::string_view key) {
  auto names = texts(store.smembers(key).value());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SetTest, SaddCountsNewMembersOnce) {
  EXPECT_EQ(store.sadd("s", list({"a", "b", "a"})).value(), 2u);
  EXPECT_EQ(members(store, "s"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store.sadd("s", list({"a"})).value(), 0u);
  EXPECT_EQ(members(store, "s"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SetTest, SaddWithoutMembersCreatesAnEmptySet) {
  EXPECT_EQ(store.sadd("s", {}).value(), 0u);
  EXPECT_EQ(store.exists(list({"s"})), 1u);
  EXPECT_TRUE(store.smembers("s").value().empty());
}

TEST_F(SetTest, SremOfEveryMemberLeavesAnEmptySetUnderTheKey) {
  store.sadd("s", list({"a", "b"}));
  // Four names are given but 2 is the answer: the second "b" is already gone and "zz" was never
  // there.
  EXPECT_EQ(store.srem("s", list({"a", "b", "b", "zz"})).value(), 2u);
  EXPECT_TRUE(store.smembers("s").value().empty());
  EXPECT_FALSE(store.sismember("s", "a").value());
  EXPECT_EQ(store.exists(list({"s"})), 1u);
}

TEST_F(SetTest, MissingKeyAnswersAndCreatesNothing) {
  EXPECT_EQ(store.srem("s", list({"a"})).value(), 0u);
  EXPECT_FALSE(store.sismember("s", "a").value());
  EXPECT_TRUE(store.smembers("s").value().empty());
  // Shows that none of the three calls left an empty set behind, which their answers alone could
  // not tell.
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(SetTest, SismemberTellsPresentMembers) {
  store.sadd("s", list({"a"}));
  EXPECT_TRUE(store.sismember("s", "a").value());
  EXPECT_FALSE(store.sismember("s", "b").value());
}

TEST_F(SetTest, EveryOperationOnAStringIsWrongTypeAndChangesNothing) {
  store.set("k", b("text"));
  EXPECT_EQ(store.sadd("k", list({"a"})).error().message(), kWrongType);
  EXPECT_EQ(store.srem("k", list({"a"})).error().message(), kWrongType);
  EXPECT_EQ(store.smembers("k").error().message(), kWrongType);
  EXPECT_EQ(store.sismember("k", "a").error().message(), kWrongType);
  // Read back to show that the refused writes left the string in place.
  EXPECT_EQ(text(store.get("k").value()), "text");
}

TEST_F(SetTest, ExpiredSetCountsAsMissingAndIsRemoved) {
  store.sadd("s", list({"a"}));
  store.expire("s", 1);
  // The clock lands exactly on the deadline, and the key already counts as expired there.
  clock.advance(1s);
  EXPECT_TRUE(store.smembers("s").value().empty());
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(SetTest, WritesKeepTheKeysDeadline) {
  store.sadd("s", list({"a"}));
  store.expire("s", 50);
  store.sadd("s", list({"b"}));
  store.srem("s", list({"a"}));
  // The test never advances the clock, so the full 50 seconds remain unless a write changed the
  // deadline.
  EXPECT_EQ(store.ttl("s"), 50);
}

}  // namespace
}  // namespace halyard::store::testing
