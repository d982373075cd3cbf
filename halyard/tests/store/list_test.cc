/*
 * Checks the list commands of the store, the parsers of their direction words and two routines on
 * bare list values. Most tests push a known list, run a command, then read the list back with
 * range and count the keys with raw_size, since a list that a command empties must take its key
 * along. Tables of lambdas put many commands through one rule, such as the refusal of a key of
 * another kind. The last test runs thousands of random steps on the store and on a model in step,
 * and compares both after each one.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "halyard/src/store/index_range.h"
#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

using ListTest = StoreTest;

// Reads the whole list. A missing key gives no elements either, so a test that must tell it from
// an empty list also asks exists or raw_size.
Texts range(Store& store, std::string_view key) { return texts(store.lrange(key, 0, -1).value()); }

Texts pop_texts(const PopResult& result) { return texts(result.elements); }

// Puts a list with no elements under the key, as a data file or a script may leave one.
void put_empty_list(Store& store, std::string_view key) {
  // Goes straight to the key space, because a push without values is refused and creates no key.
  store.with_key_space([&](KeySpace& data) { data.put(key, Entry::new_list()); });
}

TEST_F(ListTest, PushesKeepCallOrderAtTheirEnd) {
  // Each value goes to the head in turn, so the last one pushed, "c", ends up first.
  EXPECT_EQ(store.lpush("l", list({"a", "b", "c"})).value(), 3u);
  EXPECT_EQ(range(store, "l"), (Texts{"c", "b", "a"}));
  EXPECT_EQ(store.rpush("r", list({"a", "b", "c"})).value(), 3u);
  EXPECT_EQ(range(store, "r"), (Texts{"a", "b", "c"}));
  EXPECT_EQ(store.rpush("r", list({"", "a"})).value(), 5u) << "empty and repeated elements";
  EXPECT_EQ(store.ttl("r"), -1);
}

TEST_F(ListTest, PushWithoutValuesIsRefusedAndCreatesNothing) {
  EXPECT_EQ(store.lpush("l", {}).error().message(),
            "ERR wrong number of arguments for 'lpush' command");
  EXPECT_EQ(store.rpush("l", {}).error().message(),
            "ERR wrong number of arguments for 'rpush' command");
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(ListTest, EveryOperationRefusesAKeyOfAnotherKind) {
  store.set("s", b("text"));
  store.rpush("l", list({"x"}));
  // "rpop count 0" shows that the kind is checked even when nothing would be taken. Both lmove
  // cases name "l", which exists, so the refusal can come only from "s".
  const std::vector<std::pair<std::string, std::function<StoreError()>>> cases = {
      {"lpush", [&] { return store.lpush("s", list({"a"})).error(); }},
      {"rpush", [&] { return store.rpush("s", list({"a"})).error(); }},
      {"lpop", [&] { return store.lpop("s", std::nullopt).error(); }},
      {"rpop count 0", [&] { return store.rpop("s", 0).error(); }},
      {"llen", [&] { return store.llen("s").error(); }},
      {"lrange", [&] { return store.lrange("s", 0, -1).error(); }},
      {"ltrim", [&] { return store.ltrim("s", 0, -1).error(); }},
      {"lindex", [&] { return store.lindex("s", 0).error(); }},
      {"lset", [&] { return store.lset("s", 0, b("v")).error(); }},
      {"lrem", [&] { return store.lrem("s", 0, "x").error(); }},
      {"linsert", [&] { return store.linsert("s", InsertPosition::After, "x", b("v")).error(); }},
      {"lmove source",
       [&] { return store.lmove("s", "l", ListEnd::Left, ListEnd::Right).error(); }},
      {"lmove destination",
       [&] { return store.lmove("l", "s", ListEnd::Left, ListEnd::Right).error(); }},
      {"try_blpop string first",
       [&] {
         // "l" has an element to give, yet the walk ends with the error at "s" and does not go on
         // to it.
         return store.try_blpop(list({"s", "l"})).error();
       }},
      {"try_brpop string first",
       [&] {
         return store.try_brpop(list({"s", "l"})).error();
       }},
      {"list_ready string first",
       [&] {
         return store.list_ready(list({"s", "l"})).error();
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run().message(), kWrongType);
    EXPECT_EQ(text(store.get("s").value()), "text");
    // Catches an lmove that takes its element from the source before it has checked the
    // destination, as well as a walk that passes over "s" and pops "l".
    EXPECT_EQ(range(store, "l"), (Texts{"x"})) << "the list keeps its element";
  }
}

TEST_F(ListTest, PopsWithAndWithoutCount) {
  store.rpush("l", list({"a", "b", "c"}));
  // A count of 0 on a list that exists answers Many with no elements, not Nil, and leaves the list
  // whole.
  PopResult none = store.lpop("l", 0).value();
  EXPECT_EQ(none.kind, PopResult::Kind::Many);
  EXPECT_TRUE(none.elements.empty());
  EXPECT_EQ(store.llen("l").value(), 3u);

  PopResult one = store.lpop("l", std::nullopt).value();
  EXPECT_EQ(one.kind, PopResult::Kind::Single);
  EXPECT_EQ(pop_texts(one), (Texts{"a"}));

  // The count may be more than the list holds: the two elements left come out and the key goes
  // with the last.
  PopResult rest = store.rpop("l", 10).value();
  EXPECT_EQ(rest.kind, PopResult::Kind::Many);
  EXPECT_EQ(pop_texts(rest), (Texts{"c", "b"})) << "tail first";
  EXPECT_EQ(raw_size(store), 0u);

  EXPECT_EQ(store.lpop("l", std::nullopt).value().kind, PopResult::Kind::Nil);
  // The missing key decides the answer before the count does: 0 gives Nil here, but Many on a live
  // list.
  EXPECT_EQ(store.lpop("l", 0).value().kind, PopResult::Kind::Nil) << "missing key, count 0";
  EXPECT_EQ(store.rpop("l", 5).value().kind, PopResult::Kind::Nil);
}

TEST_F(ListTest, LpopWithCountTakesTheHeadFirstAndRemovesTheKey) {
  store.rpush("l", list({"a", "b", "c"}));
  EXPECT_EQ(pop_texts(store.lpop("l", 10).value()), (Texts{"a", "b", "c"}));
  EXPECT_EQ(raw_size(store), 0u);
}

// One lrange call. Both ends are inclusive, and a negative one counts back from the tail, where -1
// is the last element.
struct RangeCase {
  std::int64_t start;
  std::int64_t end;
  Texts expected;
};

TEST_F(ListTest, RangeRuleForFiveElements) {
  store.rpush("l", list({"a", "b", "c", "d", "e"}));
  const Texts all{"a", "b", "c", "d", "e"};
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // With five elements, -2 and -1 stand for positions 3 and 4, so the answer is "d", "e". An end
  // of -6 lies before the head and gives nothing, while a start that far out is moved up to 0. The
  // extreme values check that adding the size does not overflow.
  const std::vector<RangeCase> cases = {
      {0, -1, all},     {-100, 100, all},     {3, 1, {}},        {5, 9, {}},
      {0, -6, {}},      {-2, -1, {"d", "e"}}, {kMin, kMax, all}, {kMax, kMax, {}},
      {kMin, kMin, {}}, {1, 1, {"b"}},        {-5, 0, {"a"}},    {4, 100, {"e"}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.end));
    EXPECT_EQ(texts(store.lrange("l", c.start, c.end).value()), c.expected);
  }
  EXPECT_TRUE(store.lrange("missing", 0, -1).value().empty());
}

TEST_F(ListTest, LtrimKeepsTheRangeAndTheTimeToLive) {
  store.rpush("l", list({"a", "b", "c", "d"}));
  store.expire("l", 100);
  // Positions 1 to 2 of four stay, which are "b" and "c".
  EXPECT_TRUE(store.ltrim("l", 1, -2).has_value());
  EXPECT_EQ(range(store, "l"), (Texts{"b", "c"}));
  EXPECT_TRUE(store.ltrim("l", 0, -1).has_value());
  EXPECT_EQ(range(store, "l"), (Texts{"b", "c"}));
  EXPECT_EQ(store.ttl("l"), 100);
  // A range wholly past the tail keeps nothing, so the key itself goes, deadline and all.
  EXPECT_TRUE(store.ltrim("l", 5, 10).has_value());
  EXPECT_EQ(raw_size(store), 0u);
  EXPECT_TRUE(store.ltrim("missing", 0, -1).has_value());
}

TEST_F(ListTest, IndexRule) {
  store.rpush("l", list({"a", "b", "c"}));
  EXPECT_EQ(text(store.lindex("l", -1).value()), "c");
  EXPECT_EQ(text(store.lindex("l", -3).value()), "a");
  // For three elements the valid indexes run from -3 to 2; one step past either end answers
  // nullopt and is no error, unlike in lset below.
  EXPECT_EQ(store.lindex("l", 3).value(), std::nullopt);
  EXPECT_EQ(store.lindex("l", -4).value(), std::nullopt);
  EXPECT_EQ(store.lindex("l", std::numeric_limits<std::int64_t>::min()).value(), std::nullopt);
  EXPECT_EQ(store.lindex("missing", 0).value(), std::nullopt);

  EXPECT_TRUE(store.lset("l", -1, b("z")).has_value());
  EXPECT_EQ(range(store, "l"), (Texts{"a", "b", "z"}));
  EXPECT_EQ(store.lset("l", 3, b("v")).error().message(), "ERR index out of range");
  EXPECT_EQ(store.lset("missing", 0, b("v")).error().message(), "ERR no such key");
  // Only "l" is there: the refused lset on "missing" must not create the key.
  EXPECT_EQ(raw_size(store), 1u);
}

TEST_F(ListTest, LsetOnAnExpiredKeyIsNoSuchKey) {
  store.rpush("l", list({"a"}));
  store.expire("l", 1);
  clock.advance(2s);
  // The key has to be expired before the index is looked at, or the write would reach the old
  // list.
  EXPECT_EQ(store.lset("l", 0, b("v")).error(), StoreError::no_such_key());
  EXPECT_EQ(raw_size(store), 0u) << "the expired key was removed";
}

// One lrem of "x": the count given, how many must go, and the list that remains. A positive count
// works from the head, a negative one from the tail, and 0 takes them all.
struct LremCase {
  std::string name;
  std::int64_t count;
  std::uint64_t removed;
  Texts left;
};

TEST_F(ListTest, LremByCount) {
  // In the list a x b x c x the matches lie at 1, 3 and 5. A count of -2 takes 5 and 3, so the "x"
  // after "a" stays; 2 takes 1 and 3, so the last one stays. The most negative count has no
  // positive counterpart in 64 bits, and must still act as a limit above the three matches.
  const std::vector<LremCase> cases = {
      {"last two", -2, 2, {"a", "x", "b", "c"}},
      {"first two", 2, 2, {"a", "b", "c", "x"}},
      {"all", 0, 3, {"a", "b", "c"}},
      {"most negative", std::numeric_limits<std::int64_t>::min(), 3, {"a", "b", "c"}},
      {"more than present", 7, 3, {"a", "b", "c"}},
  };
  for (const LremCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a fresh list, since the push would otherwise append to what the case before
    // left.
    store.del(list({"l"}));
    store.rpush("l", list({"a", "x", "b", "x", "c", "x"}));
    EXPECT_EQ(store.lrem("l", c.count, "x").value(), c.removed);
    EXPECT_EQ(range(store, "l"), c.left);
  }
  store.rpush("only", list({"x", "x"}));
  EXPECT_EQ(store.lrem("only", 0, "x").value(), 2u);
  EXPECT_EQ(store.exists(list({"only"})), 0u);
  EXPECT_EQ(store.lrem("missing", 0, "x").value(), 0u);
}

TEST_F(ListTest, LinsertAtTheFirstPivot) {
  store.rpush("l", list({"a", "p", "b", "p"}));
  // The first "p" is at 1, so "v" goes to 2, between it and "b". The next call finds the same "p"
  // and puts "w" at 1. The answer is the new length, -1 for a pivot not found and 0 for a missing
  // key.
  EXPECT_EQ(store.linsert("l", InsertPosition::After, "p", b("v")).value(), 5);
  EXPECT_EQ(store.linsert("l", InsertPosition::Before, "p", b("w")).value(), 6);
  EXPECT_EQ(range(store, "l"), (Texts{"a", "w", "p", "v", "b", "p"}));
  EXPECT_EQ(store.linsert("l", InsertPosition::Before, "zz", b("v")).value(), -1);
  EXPECT_EQ(store.linsert("missing", InsertPosition::Before, "p", b("v")).value(), 0);
  EXPECT_EQ(raw_size(store), 1u);
}

TEST_F(ListTest, LmoveBetweenKeys) {
  store.rpush("s", list({"a", "b"}));
  EXPECT_EQ(text(store.lmove("s", "d", ListEnd::Right, ListEnd::Left).value()), "b");
  EXPECT_EQ(text(store.lmove("s", "d", ListEnd::Left, ListEnd::Left).value()), "a");
  EXPECT_EQ(store.exists(list({"s"})), 0u) << "the emptied source leaves";
  EXPECT_EQ(range(store, "d"), (Texts{"a", "b"}));
  EXPECT_EQ(store.ttl("d"), -1);

  // A String as the destination would be refused if it were checked, so nullopt shows that the
  // missing source ends the call first.
  store.set("str", b("v"));
  EXPECT_EQ(store.lmove("missing", "str", ListEnd::Left, ListEnd::Left).value(), std::nullopt)
      << "the destination is not looked at";
}

TEST_F(ListTest, LmoveWithinOneList) {
  store.rpush("k", list({"a", "b", "c"}));
  // With one key as source and destination the move turns the list: the head "a" goes behind "c".
  // Taking and putting at the same end, as below, changes nothing.
  EXPECT_EQ(text(store.lmove("k", "k", ListEnd::Left, ListEnd::Right).value()), "a");
  EXPECT_EQ(range(store, "k"), (Texts{"b", "c", "a"}));
  EXPECT_EQ(text(store.lmove("k", "k", ListEnd::Right, ListEnd::Right).value()), "a");
  EXPECT_EQ(range(store, "k"), (Texts{"b", "c", "a"}));
  // Taking the only element leaves the list empty for a moment; the key must still be there with
  // "x" at the end.
  store.rpush("one", list({"x"}));
  EXPECT_EQ(text(store.lmove("one", "one", ListEnd::Left, ListEnd::Right).value()), "x");
  EXPECT_EQ(range(store, "one"), (Texts{"x"}));
}

TEST_F(ListTest, LmoveExpiresBothKeysFirst) {
  store.rpush("s", list({"a"}));
  // If "d" were not expired first, its old String would make the move fail with the wrong kind.
  // The new list must not take over the old deadline either, hence the -1 below.
  store.set("d", b("old"), TimeToLive::seconds(1));
  clock.advance(2s);
  EXPECT_EQ(text(store.lmove("s", "d", ListEnd::Left, ListEnd::Left).value()), "a");
  EXPECT_EQ(range(store, "d"), (Texts{"a"}));
  EXPECT_EQ(store.ttl("d"), -1);
}

TEST_F(ListTest, OneTryPopsWalkTheKeysInOrder) {
  store.rpush("expired", list({"old"}));
  store.expire("expired", 1);
  clock.advance(2s);
  store.rpush("l", list({"a", "b"}));
  EXPECT_TRUE(store.list_ready(list({"missing", "expired", "l"})).value());
  EXPECT_EQ(range(store, "l"), (Texts{"a", "b"})) << "a look takes nothing";
  EXPECT_FALSE(store.list_ready(list({"missing", "expired"})).value());
  EXPECT_TRUE(store.list_ready(list({"l", "s"})).value()) << "the walk stops at the first list";
  auto head = store.try_blpop(list({"missing", "expired", "l"})).value();
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->first.to_string(), "l");
  EXPECT_EQ(head->second.to_string(), "a");
  EXPECT_EQ(store.exists(list({"expired"})), 0u);
  // Naming a key twice takes one element, not two: the walk ends at the first list that gives one.
  auto tail = store.try_brpop(list({"l", "l"})).value();
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->second.to_string(), "b");
  // raw_size would still count "expired" if it were merely skipped, so 0 shows that the walks
  // removed it.
  EXPECT_EQ(raw_size(store), 0u);
  EXPECT_EQ(store.try_blpop(list({"missing"})).value(), std::nullopt);
  EXPECT_EQ(store.try_blpop({}).value(), std::nullopt);
}

// An empty list is not a missing key: llen and lrange read it as it is, lset answers an index
// error, not "no such key", and linsert answers -1, not 0. The calls that may shorten a list drop
// the key, except a pop with count 0.
TEST_F(ListTest, AnEmptyListUnderAKey) {
  // key_stays tells whether the empty list is still under "e" after run.
  struct Case {
    std::string name;
    std::function<void()> run;
    bool key_stays;
  };
  const std::vector<Case> cases = {
      {"llen", [&] { EXPECT_EQ(store.llen("e").value(), 0u); }, true},
      {"lrange", [&] { EXPECT_TRUE(store.lrange("e", 0, -1).value().empty()); }, true},
      {"lindex", [&] { EXPECT_EQ(store.lindex("e", 0).value(), std::nullopt); }, true},
      {"lset",
       [&] { EXPECT_EQ(store.lset("e", 0, b("v")).error().message(), "ERR index out of range"); },
       true},
      {"linsert",
       [&] { EXPECT_EQ(store.linsert("e", InsertPosition::Before, "", b("v")).value(), -1); },
       true},
      {"lmove",
       [&] {
         // No element moves, so "d" must not be made: the count of one key after the run covers
         // "e" alone.
         EXPECT_EQ(store.lmove("e", "d", ListEnd::Left, ListEnd::Left).value(), std::nullopt);
       },
       true},
      {"try_blpop", [&] { EXPECT_EQ(store.try_blpop(list({"e"})).value(), std::nullopt); }, true},
      {"list_ready", [&] { EXPECT_FALSE(store.list_ready(list({"e"})).value()); }, true},
      {"lpop count 0", [&] { EXPECT_EQ(store.lpop("e", 0).value().kind, PopResult::Kind::Many); },
       true},
      {"lpop", [&] { EXPECT_EQ(store.lpop("e", std::nullopt).value().kind, PopResult::Kind::Nil); },
       false},
      {"rpop count 2",
       [&] {
         PopResult popped = store.rpop("e", 2).value();
         EXPECT_EQ(popped.kind, PopResult::Kind::Many);
         EXPECT_TRUE(popped.elements.empty());
       },
       false},
      {"lrem", [&] { EXPECT_EQ(store.lrem("e", 0, "x").value(), 0u); }, false},
      {"ltrim", [&] { EXPECT_TRUE(store.ltrim("e", 0, -1).has_value()); }, false},
  };
  // Each case gets a new empty list and clears it afterwards, so the count of keys speaks of that
  // case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_empty_list(store, "e");
    c.run();
    EXPECT_EQ(raw_size(store), c.key_stays ? 1u : 0u);
    store.del(list({"e"}));
  }
}

TEST_F(ListTest, PushesAndMovesFireTheListWakeup) {
  store.set("str", b("v"));
  // The cases share one store and depend on their order. The pushes make "l" a, b; lmove takes "a"
  // to "m"; the refused lmove still finds "b" in "l"; linsert then needs "a" in "m", and the two
  // pops take "a" and "c". linsert adds an element without firing, as it needs a pivot and so a
  // list that already had something to pop.
  const std::vector<std::tuple<std::string, std::function<void()>, bool>> cases = {
      {"lpush", [&] { store.lpush("l", list({"a"})).value(); }, true},
      {"rpush", [&] { store.rpush("l", list({"b"})).value(); }, true},
      {"lmove", [&] { store.lmove("l", "m", ListEnd::Left, ListEnd::Left).value(); }, true},
      {"refused lmove", [&] { (void)store.lmove("l", "str", ListEnd::Left, ListEnd::Left); },
       false},
      {"lmove from missing",
       [&] { store.lmove("missing", "m", ListEnd::Left, ListEnd::Left).value(); }, false},
      {"refused push", [&] { (void)store.rpush("str", list({"a"})); }, false},
      {"linsert", [&] { store.linsert("m", InsertPosition::After, "a", b("c")).value(); }, false},
      {"lpop", [&] { store.lpop("m", std::nullopt).value(); }, false},
      {"try_brpop", [&] { store.try_brpop(list({"m"})).value(); }, false},
      {"list_ready", [&] { store.list_ready(list({"m"})).value(); }, false},
  };
  for (const auto& [name, run, fires] : cases) {
    SCOPED_TRACE(name);
    // The waiter has to be armed before the command runs to see its signal, and a new one for each
    // case keeps an earlier signal from counting.
    platform::runtime::WakeSignal::Waiter waiter = store.list_wakeup()->arm();
    run();
    EXPECT_EQ(waiter.fired(), fires);
  }
}

TEST(ListWords, ParsersIgnoreAsciiCaseOnly) {
  EXPECT_EQ(parse_direction("left").value(), ListEnd::Left);
  EXPECT_EQ(parse_direction("Right").value(), ListEnd::Right);
  EXPECT_EQ(parse_direction("rIgHt").value(), ListEnd::Right);
  EXPECT_EQ(parse_insert_position("before").value(), InsertPosition::Before);
  EXPECT_EQ(parse_insert_position("AfTeR").value(), InsertPosition::After);
  const std::string direction = "ERR syntax error: expected LEFT or RIGHT, got ";
  // The word is not trimmed, and the message repeats it as it came, leading space included.
  EXPECT_EQ(parse_direction(" LEFT").error().message(), direction + " LEFT");
  EXPECT_EQ(parse_direction("").error().message(), direction);
  EXPECT_EQ(parse_direction("up").error().message(), direction + "up");
  EXPECT_EQ(parse_insert_position("middle").error().message(),
            "ERR syntax error: expected BEFORE or AFTER, got middle");
  // The length of 5 keeps the zero byte in the word, so a comparison that stopped at it, as for a
  // C string, would wrongly accept LEFT.
  EXPECT_EQ(parse_direction(std::string("LEFT\0", 5)).error().kind(), StoreError::Kind::Custom);
}

TEST(ListRoutines, CloneRangeAndTailPositions) {
  const ListValue values{b("x"), b("a"), b("x"), b("x")};
  // The arguments are a first position and a count, not two ends: from 1, two elements. A count
  // past the tail is cut, and a first position equal to the size gives an empty list.
  const ListValue middle = clone_list_range(values, 1, 2);
  EXPECT_EQ(texts({middle.begin(), middle.end()}), (Texts{"a", "x"}));
  EXPECT_EQ(clone_list_range(values, 3, 10).size(), 1u);
  EXPECT_TRUE(clone_list_range(values, 4, 1).empty());
  // "x" lies at 0, 2 and 3. Positions come from the tail down, so erasing in that order leaves the
  // ones still to come valid.
  EXPECT_EQ(lrem_tail_positions(values, "x", 2), (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(lrem_tail_positions(values, "x", 10), (std::vector<std::size_t>{3, 2, 0}));
  EXPECT_TRUE(lrem_tail_positions(values, "x", 0).empty());
}

// Random operations on a few keys against a std::deque model of each list.
TEST_F(ListTest, RandomOperationsMatchADequeModel) {
  // The fixed seed repeats the same steps on each run with one standard library, so the step
  // number in a failure can be found again. Another library may draw other steps, as the standard
  // leaves the distributions' method open.
  std::mt19937 random(20261216);
  // A key is in the model only while its list has elements, the same rule the store keeps.
  // model[key] makes an entry when there is none, so the cases that take elements ask contains
  // first and call erase_if_empty afterwards.
  std::map<std::string, std::deque<std::string>> model;
  const std::vector<std::string> keys = {"k0", "k1", "k2"};
  // So few values make repeats common, which gives lrem several matches and linsert more than one
  // pivot; the empty string is among them.
  const std::vector<std::string> values = {"a", "b", "c", ""};
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  // Reaches past both ends of a short list, so indexes out of range come up as well.
  auto index = [&] { return std::uniform_int_distribution<std::int64_t>(-8, 8)(random); };
  auto erase_if_empty = [&](const std::string& key) {
    if (model[key].empty()) model.erase(key);
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string key = pick(keys);
    const std::string value = pick(values);
    SCOPED_TRACE("step " + std::to_string(step));
    switch (std::uniform_int_distribution<int>(0, 8)(random)) {
      case 0:
        store.lpush(key, list({value})).value();
        model[key].push_front(value);
        break;
      case 1:
        store.rpush(key, list({value, value})).value();
        model[key].push_back(value);
        model[key].push_back(value);
        break;
      case 2: {
        const auto count = std::uniform_int_distribution<std::uint64_t>(0, 3)(random);
        PopResult popped = store.rpop(key, count).value();
        if (!model.contains(key)) {
          EXPECT_EQ(popped.kind, PopResult::Kind::Nil);
          // Leaves only the switch: the comparison of all keys at the end of the step still runs.
          break;
        }
        Texts expected;
        // The store gives the tail first, so the model's elements are taken from the back one by
        // one until the count or the list runs out.
        while (expected.size() < count && !model[key].empty()) {
          expected.push_back(model[key].back());
          model[key].pop_back();
        }
        EXPECT_EQ(pop_texts(popped), expected);
        if (count > 0) erase_if_empty(key);
        break;
      }
      case 3: {
        const std::int64_t start = index();
        const std::int64_t end = index();
        ASSERT_TRUE(store.ltrim(key, start, end).has_value());
        if (!model.contains(key)) break;
        auto& items = model[key];
        // The bounds come from index_range, so this step compares the trim with that routine; the
        // rule for the bounds has its written answers in RangeRuleForFiveElements. For five items,
        // -2 and -1 give first 3 and count 2.
        const IndexRange kept = index_range(items.size(), start, end);
        // The new deque is complete before it replaces items, so the iterators it copies from stay
        // valid while they are used.
        items = std::deque<std::string>(items.begin() + kept.first,
                                        items.begin() + kept.first + kept.count);
        erase_if_empty(key);
        break;
      }
      case 4: {
        const std::int64_t count = std::uniform_int_distribution<std::int64_t>(-2, 2)(random);
        const std::uint64_t removed = store.lrem(key, count, value).value();
        if (!model.contains(key)) {
          EXPECT_EQ(removed, 0u);
          break;
        }
        auto& items = model[key];
        std::uint64_t expected = 0;
        // A count of 0 means no limit. Negating is fine here, as the count is drawn from -2 to 2.
        const std::uint64_t limit =
            count == 0 ? UINT64_MAX : static_cast<std::uint64_t>(count < 0 ? -count : count);
        if (count >= 0) {
          for (auto it = items.begin(); it != items.end() && expected < limit;) {
            if (*it == value) {
              // erase returns the element after the one removed, so the iterator moves on only in
              // the other branch; moving it here too would skip the second of two equal
              // neighbours.
              it = items.erase(it);
              ++expected;
            } else {
              ++it;
            }
          }
        } else {
          // i is one past the position looked at, so the unsigned counter can end at 0 without
          // wrapping. Erasing at i - 1 shifts only elements already visited.
          for (std::size_t i = items.size(); i > 0 && expected < limit; --i) {
            if (items[i - 1] == value) {
              items.erase(items.begin() + static_cast<std::ptrdiff_t>(i - 1));
              ++expected;
            }
          }
        }
        EXPECT_EQ(removed, expected);
        erase_if_empty(key);
        break;
      }
      case 5: {
        // May be the same as key, which makes the step a turn within one list.
        const std::string destination = pick(keys);
        const auto from = random() % 2 ? ListEnd::Right : ListEnd::Left;
        const auto to = random() % 2 ? ListEnd::Right : ListEnd::Left;
        std::optional<Bytes> moved = store.lmove(key, destination, from, to).value();
        if (!model.contains(key)) {
          EXPECT_EQ(moved, std::nullopt);
          break;
        }
        auto& source = model[key];
        // A copy, because the pop on the next line destroys the original.
        std::string element = from == ListEnd::Left ? source.front() : source.back();
        from == ListEnd::Left ? source.pop_front() : source.pop_back();
        // May erase the deque that source refers to, so source must not be used after this.
        erase_if_empty(key);
        // Looked up only after the erase. When a list of one element moves onto itself, its entry
        // has just gone and is made anew here; a reference taken earlier would dangle.
        auto& target = model[destination];
        to == ListEnd::Left ? target.push_front(element) : target.push_back(element);
        EXPECT_EQ(text(moved), element);
        break;
      }
      case 6: {
        const std::int64_t at = index();
        auto set = store.lset(key, at, b(value));
        if (!model.contains(key)) {
          EXPECT_EQ(set.error(), StoreError::no_such_key());
          break;
        }
        // list_index gives no position for an index outside the list, and lset must fail in just
        // those cases. With three elements, -1 gives 2 and 3 gives none.
        const auto position = list_index(model[key].size(), at);
        EXPECT_EQ(set.has_value(), position.has_value());
        if (position) model[key][*position] = value;
        break;
      }
      case 7: {
        const auto position = random() % 2 ? InsertPosition::After : InsertPosition::Before;
        const std::string pivot = pick(values);
        const std::int64_t answer = store.linsert(key, position, pivot, b(value)).value();
        if (!model.contains(key)) {
          EXPECT_EQ(answer, 0);
          break;
        }
        auto& items = model[key];
        auto it = std::find(items.begin(), items.end(), pivot);
        if (it == items.end()) {
          EXPECT_EQ(answer, -1);
          break;
        }
        // it is not the end here, so one step further is still a valid place to insert; after the
        // last element that place is the end itself.
        items.insert(it + (position == InsertPosition::After ? 1 : 0), value);
        EXPECT_EQ(answer, static_cast<std::int64_t>(items.size()));
        break;
      }
      default: {
        // key may be "k0" too, which names one list twice. The loop below stops at the first key
        // found in the model, so at most one element is taken, and "k0" goes before the other key.
        auto popped = store.try_blpop(list({"k0", key})).value();
        std::optional<std::pair<std::string, std::string>> expected;
        for (const std::string& name : {std::string("k0"), key}) {
          if (model.contains(name)) {
            expected.emplace(name, model[name].front());
            model[name].pop_front();
            erase_if_empty(name);
            break;
          }
        }
        // Must stop the test on a mismatch, as expected is read below whenever popped has a value.
        ASSERT_EQ(popped.has_value(), expected.has_value());
        if (popped) {
          EXPECT_EQ(popped->first.to_string(), expected->first);
          EXPECT_EQ(popped->second.to_string(), expected->second);
        }
        break;
      }
    }
    // All keys are compared, not just the one drawn, so a command that touches another list is
    // caught at the step where it happens.
    for (const std::string& name : keys) {
      const auto found = model.find(name);
      const Texts expected =
          found == model.end() ? Texts{} : Texts(found->second.begin(), found->second.end());
      ASSERT_EQ(range(store, name), expected) << name;
      // range reads a missing key and an empty list alike, so only this check finds an emptied
      // list whose key was left behind.
      ASSERT_EQ(store.exists(list({name})), found == model.end() ? 0u : 1u) << name;
    }
  }
}

}  // namespace
}  // namespace halyard::store::testing
