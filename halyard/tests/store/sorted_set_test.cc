/*
 * Drives the store's sorted-set commands through a fixture and checks them against fixed
 * expectations, then against a model. Range replies pass through names or scored, which also check
 * that scores are absent or present as asked, and same_scored then compares members and scores
 * exactly. The fixture's wrappers unwrap results with value(), so they suit calls expected to
 * succeed, while tests of errors call the store directly. Expiry tests advance the fixture's clock
 * instead of waiting. The last suite applies random commands to the store and to a plain map in
 * step, comparing both keys in full after every command.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "halyard/src/store/index_range.h"
#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Pairs = std::vector<std::pair<Bytes, double>>;
using Scored = std::vector<std::pair<std::string, double>>;

Pairs pairs(std::initializer_list<std::pair<std::string_view, double>> items) {
  Pairs out;
  for (const auto& [member, score] : items) out.emplace_back(Bytes(member), score);
  return out;
}

// For replies read without scores. A row that carries a score is recorded as a failure, but the
// member is still collected, so the caller's comparison also reports.
std::vector<std::string> names(const std::vector<RangedMember>& items) {
  std::vector<std::string> out;
  for (const RangedMember& item : items) {
    EXPECT_FALSE(item.score.has_value());
    out.push_back(item.member.to_string());
  }
  return out;
}

// For replies read with scores. A missing score fails the expectation and is then taken as 0, so
// the optional is never dereferenced while empty.
Scored scored(const std::vector<RangedMember>& items) {
  Scored out;
  for (const RangedMember& item : items) {
    EXPECT_TRUE(item.score.has_value());
    out.emplace_back(item.member.to_string(), item.score.value_or(0));
  }
  return out;
}

// Equal as stored: NaN matches NaN, and -0.0 differs from 0.0.
bool same_score(double a, double b) {
  // NaN has to be dealt with first, since == is false for it even against itself.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // -0.0 == 0.0 is true, so the sign bits tell the two zeroes apart.
  return a == b && std::signbit(a) == std::signbit(b);
}

::testing::AssertionResult same_scored(const Scored& actual, const Scored& expected) {
  // Unequal sizes keep the loop from starting, so expected[i] is never read past its end. The
  // first mismatch ends the loop as well.
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) {
    same = actual[i].first == expected[i].first && same_score(actual[i].second, expected[i].second);
  }
  if (same) return ::testing::AssertionSuccess();
  auto show = [](const Scored& items) {
    std::string text;
    for (const auto& [member, score] : items)
      text += "(" + member + " " + std::to_string(score) + ")";
    return text;
  };
  return ::testing::AssertionFailure() << "got " << show(actual) << ", want " << show(expected);
}

class SortedSetTest : public StoreTest {
 protected:
  // Returns the store's count: members added, or members added or changed when flags.ch is set.
  std::uint64_t zadd(std::string_view key, const Pairs& items, ZaddFlags flags = {}) {
    return store.zadd(key, items, flags).value();
  }
  // Ranks 0 to -1 span the whole set, so this gives every member in index order.
  std::vector<std::string> all(std::string_view key) {
    return names(store.zrange(key, 0, -1, false).value());
  }
  Scored all_scored(std::string_view key) { return scored(store.zrange(key, 0, -1, true).value()); }
  bool exists(std::string_view key) { return store.exists(list({key})) == 1; }
};

// The second call moves b from 2 to 3 yet returns 0, because without ch only additions count. With
// ch the third call returns 1: b changes to 4, while a is written with the score it already had.
// An added member counts under ch too, as c shows.
TEST_F(SortedSetTest, ZaddCountsAddedOrChanged) {
  EXPECT_EQ(zadd("k", pairs({{"a", 1}, {"b", 2}})), 2u);
  EXPECT_EQ(zadd("k", pairs({{"a", 1}, {"b", 3}})), 0u);
  EXPECT_EQ(zadd("k", pairs({{"a", 1}, {"b", 4}}), {.ch = true}), 1u);
  EXPECT_EQ(zadd("k", pairs({{"c", 0}}), {.ch = true}), 1u);
  EXPECT_TRUE(same_scored(all_scored("k"), {{"c", 0}, {"a", 1}, {"b", 4}}));
}

// The key comes into being even if xx refuses the only member or the list is empty. A ttl of -1
// tells a key without a deadline from one that is absent.
TEST_F(SortedSetTest, ZaddThatAddsNothingStillCreatesTheKey) {
  EXPECT_EQ(zadd("x", pairs({{"a", 1}}), {.xx = true}), 0u);
  EXPECT_EQ(zadd("e", {}), 0u);
  for (const char* key : {"x", "e"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(exists(key));
    EXPECT_EQ(store.zcard(key).value(), 0u);
    EXPECT_EQ(store.ttl(key), -1);
  }
}

// Each case starts from the score 5 and writes new_score with ch added to its flags, so the
// returned count tells whether the update took place.
TEST_F(SortedSetTest, ZaddFlagsGovernUpdatesOfPresentMembers) {
  struct Case {
    const char* name;
    ZaddFlags flags;
    double new_score;
    bool updates;
  };
  // Combined flags must all allow the update: with gt and lt together, 6 passes gt but lt refuses
  // it. NaN is neither lower, equal nor higher than 5, so neither gt nor lt holds it back. Going
  // to -0.0 is an ordinary change from 5, and the stored score must keep its sign.
  const Case cases[] = {
      {"plain higher", {}, 6, true},
      {"plain equal", {}, 5, false},
      {"gt higher", {.gt = true}, 6, true},
      {"gt lower", {.gt = true}, 4, false},
      {"gt equal", {.gt = true}, 5, false},
      {"lt lower", {.lt = true}, 4, true},
      {"lt higher", {.lt = true}, 6, false},
      {"lt equal", {.lt = true}, 5, false},
      {"nx", {.nx = true}, 6, false},
      {"xx", {.xx = true}, 6, true},
      {"nx with xx", {.nx = true, .xx = true}, 6, false},
      {"gt with lt", {.gt = true, .lt = true}, 6, false},
      {"nx with gt", {.nx = true, .gt = true}, 6, false},
      {"gt to NaN", {.gt = true}, kNaN, true},
      {"lt to NaN", {.lt = true}, kNaN, true},
      {"gt with lt to NaN", {.gt = true, .lt = true}, kNaN, true},
      {"negative zero", {}, -0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the delete, a score left by the previous case would replace the starting 5 for flags
    // that compare.
    store.del(list({"k"}));
    zadd("k", pairs({{"m", 5}}));
    ZaddFlags flags = c.flags;
    flags.ch = true;
    EXPECT_EQ(zadd("k", pairs({{"m", c.new_score}}), flags), c.updates ? 1u : 0u);
    EXPECT_TRUE(same_score(store.zscore("k", "m").value().value(), c.updates ? c.new_score : 5));
  }
}

// gt and lt restrict updates only, so a new member gets in under either. xx refuses new members,
// also when nx is set with it.
TEST_F(SortedSetTest, ZaddFlagsGovernNewMembers) {
  struct Case {
    const char* name;
    ZaddFlags flags;
    bool adds;
  };
  const Case cases[] = {
      {"gt", {.gt = true}, true},
      {"lt", {.lt = true}, true},
      {"nx", {.nx = true}, true},
      {"xx", {.xx = true}, false},
      {"nx with xx", {.nx = true, .xx = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.del(list({"k"}));
    EXPECT_EQ(zadd("k", pairs({{"m", 1}}), c.flags), c.adds ? 1u : 0u);
    EXPECT_EQ(store.zscore("k", "m").value().has_value(), c.adds);
  }
}

TEST_F(SortedSetTest, NaNAlwaysCountsAsAChangeAndZeroesAreEqual) {
  zadd("k", pairs({{"n", kNaN}, {"z", -0.0}}));
  EXPECT_EQ(zadd("k", pairs({{"n", kNaN}}), {.ch = true}), 1u);
  EXPECT_EQ(zadd("k", pairs({{"z", 0.0}}), {.ch = true}), 0u);
  EXPECT_TRUE(std::signbit(store.zscore("k", "z").value().value()));
}

// Items of one call take effect in order: m is added with 1, then updated to 2. That is one
// addition without ch, and an addition plus a change, 2, with it.
TEST_F(SortedSetTest, RepeatedMemberIsAddedThenUpdated) {
  EXPECT_EQ(zadd("k", pairs({{"m", 1}, {"m", 2}})), 1u);
  EXPECT_EQ(zadd("j", pairs({{"m", 1}, {"m", 2}}), {.ch = true}), 2u);
  EXPECT_EQ(store.zscore("k", "m").value(), 2.0);
}

// neg and zero tie at score 0 despite their signs, so their bytes decide. Among the members at
// score 1, the empty string comes first, ab follows its prefix a, and \xff comes last because
// bytes compare as unsigned. NaN sorts even after positive infinity.
TEST_F(SortedSetTest, IndexOrdersByScoreThenMemberBytes) {
  zadd("k", pairs({{"b", 1},
                   {"nan", kNaN},
                   {"ab", 1},
                   {"\xff", 1},
                   {"a", 1},
                   {"top", kInf},
                   {"bottom", -kInf},
                   {"zero", 0.0},
                   {"neg", -0.0},
                   {"", 1}}));
  EXPECT_EQ(all("k"), (std::vector<std::string>{"bottom", "neg", "zero", "", "a", "ab", "b", "\xff",
                                                "top", "nan"}));
}

// gt lets NaN through although it is not greater than 1, and the index must then move a from the
// front to behind b.
TEST_F(SortedSetTest, ZaddOfNaNMovesAMemberLast) {
  zadd("k", pairs({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(zadd("k", pairs({{"a", kNaN}}), {.gt = true, .ch = true}), 1u);
  EXPECT_EQ(all("k"), (std::vector<std::string>{"b", "a"}));
}

// Negative ranks count from the end, so of three members -2 to -1 means ranks 1 to 2, b and c.
// Ranks beyond either end are clamped, as -100 to 100 shows. The range is empty if it starts past
// the last member, if start lies after end, or if the end falls before the first member, as -4
// does here.
TEST_F(SortedSetTest, ZrangeByRank) {
  zadd("k", pairs({{"a", 1}, {"b", 2}, {"c", 3}}));
  struct Case {
    std::int64_t start;
    std::int64_t end;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, -1, {"a", "b", "c"}},     {-2, -1, {"b", "c"}}, {5, 10, {}},   {2, 1, {}},
      {-100, 100, {"a", "b", "c"}}, {1, 1, {"b"}},        {2, 2, {"c"}}, {0, -4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.end);
    EXPECT_EQ(names(store.zrange("k", c.start, c.end, false).value()), c.expected);
  }
  EXPECT_TRUE(same_scored(all_scored("k"), {{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_TRUE(store.zrange("missing", 0, -1, true).value().empty());
}

// A NaN bound matches nothing, and the member scored NaN is left out even between the infinities,
// while members scored at an infinity are included.
TEST_F(SortedSetTest, ScoreRangesAreInclusiveAndSkipNaN) {
  zadd("k", pairs({{"lo", -kInf}, {"a", 1}, {"b", 1}, {"c", 2}, {"hi", kInf}, {"nan", kNaN}}));
  struct Case {
    const char* name;
    double min;
    double max;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"exactly 1", 1, 1, {"a", "b"}},    {"1 to 2", 1, 2, {"a", "b", "c"}},
      {"min above max", 2, 1, {}},        {"infinities", -kInf, kInf, {"lo", "a", "b", "c", "hi"}},
      {"NaN min", kNaN, kInf, {}},        {"NaN max", -kInf, kNaN, {}},
      {"NaN both", kNaN, kNaN, {}},       {"negative zero min", -0.0, 1, {"a", "b"}},
      {"between members", 1.5, 1.75, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(store.zrangebyscore("k", c.min, c.max, false).value()), c.expected);
    // zcount must agree with the length of the range read for the same bounds.
    EXPECT_EQ(store.zcount("k", c.min, c.max).value(), c.expected.size());
  }
  EXPECT_TRUE(same_scored(scored(store.zrangebyscore("k", 1, 2, true).value()),
                          {{"a", 1}, {"b", 1}, {"c", 2}}));
}

// Naming a twice removes it once, and the unknown zz adds nothing to the count. Removing the last
// member, by name or by score, leaves the key in place with a zcard of 0.
TEST_F(SortedSetTest, RemovalsLeaveAnEmptySortedSetUnderTheKey) {
  zadd("k", pairs({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(store.zrem("k", list({"a", "a", "zz"})).value(), 1u);
  EXPECT_EQ(store.zrem("k", list({"b"})).value(), 1u);
  zadd("r", pairs({{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(store.zremrangebyscore("r", 2, 3).value(), 2u);
  EXPECT_EQ(all("r"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(store.zremrangebyscore("r", -kInf, kInf).value(), 1u);
  for (const char* key : {"k", "r"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(exists(key));
    EXPECT_EQ(store.zcard(key).value(), 0u);
    EXPECT_TRUE(all(key).empty());
  }
}

TEST_F(SortedSetTest, MissingKeyAnswersAndCreatesNothing) {
  EXPECT_EQ(store.zrem("k", list({"a"})).value(), 0u);
  EXPECT_TRUE(store.zrangebyscore("k", -kInf, kInf, false).value().empty());
  EXPECT_EQ(store.zremrangebyscore("k", -kInf, kInf).value(), 0u);
  EXPECT_EQ(store.zcard("k").value(), 0u);
  EXPECT_EQ(store.zcount("k", -kInf, kInf).value(), 0u);
  EXPECT_EQ(store.zscore("k", "a").value(), std::nullopt);
  // Nothing above may leave an empty set behind: neither the reads nor the removals create the
  // key.
  EXPECT_EQ(raw_size(store), 0u);
  zadd("k", pairs({{"a", 1}}));
  EXPECT_EQ(store.zscore("k", "b").value(), std::nullopt);
}

// The destination starts as a hash with a deadline. Afterwards it is a sorted set holding b and c,
// its old deadline is gone, and the source keeps its four members.
TEST_F(SortedSetTest, ZrangestoreReplacesTheDestinationWhateverItHeld) {
  zadd("s", pairs({{"a", 0.5}, {"b", 1}, {"c", 2}, {"d", 3}}));
  store.hset("d", std::vector<FieldAndValue>{{"f", "v"}});
  store.expire("d", 100);
  EXPECT_EQ(store.zrangestore("d", "s", 1, 2).value(), 2u);
  EXPECT_TRUE(same_scored(all_scored("d"), {{"b", 1}, {"c", 2}}));
  EXPECT_EQ(store.ttl("d"), -1);
  EXPECT_EQ(store.zcard("s").value(), 4u);
}

// A source with no member in the range and a missing source act alike: the reply is 0 and the old
// destination is deleted, not kept or left as an empty set.
TEST_F(SortedSetTest, ZrangestoreWithNothingToStoreRemovesTheDestination) {
  zadd("s", pairs({{"a", 5}}));
  store.set("d1", b("v"));
  store.set("d2", b("v"));
  EXPECT_EQ(store.zrangestore("d1", "s", 1, 2).value(), 0u);
  EXPECT_EQ(store.zrangestore("d2", "missing", 1, 2).value(), 0u);
  EXPECT_FALSE(exists("d1"));
  EXPECT_FALSE(exists("d2"));
}

// The selection must be complete before the destination is replaced, since both are one key here.
// The first call narrows a to d down to b and c; the second selects nothing and so deletes the
// key.
TEST_F(SortedSetTest, ZrangestoreOntoItsSource) {
  zadd("k", pairs({{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}}));
  EXPECT_EQ(store.zrangestore("k", "k", 1, 2).value(), 2u);
  EXPECT_EQ(all("k"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(store.zrangestore("k", "k", 5, 6).value(), 0u);
  EXPECT_FALSE(exists("k"));
}

// The source's kind has to be checked before the destination is touched, or the failed call would
// lose the kept value.
TEST_F(SortedSetTest, ZrangestoreFromAnotherKindFailsAndLeavesTheDestination) {
  store.set("s", b("text"));
  store.set("d", b("kept"));
  EXPECT_EQ(store.zrangestore("d", "s", 1, 2).error().message(), kWrongType);
  EXPECT_EQ(text(store.get("d").value()), "kept");
}

// Two seconds pass the one-second deadline of d, so the new set must not inherit it. Once s has
// expired too, the second call selects nothing, and neither the expired source nor the destination
// may remain as an entry.
TEST_F(SortedSetTest, ZrangestoreIgnoresAnExpiredDestinationAndSkipsAnExpiredSource) {
  zadd("s", pairs({{"a", 1}}));
  store.set("d", b("v"), TimeToLive::seconds(1));
  clock.advance(2s);
  EXPECT_EQ(store.zrangestore("d", "s", 1, 1).value(), 1u);
  EXPECT_EQ(all("d"), (std::vector<std::string>{"a"}));
  store.expire("s", 1);
  clock.advance(2s);
  EXPECT_EQ(store.zrangestore("d", "s", 1, 1).value(), 0u);
  EXPECT_EQ(raw_size(store), 0u);
}

TEST_F(SortedSetTest, EveryOperationOnAStringIsWrongTypeAndChangesNothing) {
  store.set("k", b("text"));
  // The commands run while this list is built, so the final get sees the string after all of them.
  const std::vector<std::pair<const char*, std::optional<StoreError>>> results = {
      {"zadd", store.zadd("k", pairs({{"a", 1}}), {}).error()},
      {"zrem", store.zrem("k", list({"a"})).error()},
      {"zrange", store.zrange("k", 0, -1, false).error()},
      {"zrangebyscore", store.zrangebyscore("k", 0, 1, false).error()},
      {"zremrangebyscore", store.zremrangebyscore("k", 0, 1).error()},
      {"zcard", store.zcard("k").error()},
      {"zcount", store.zcount("k", 0, 1).error()},
      {"zscore", store.zscore("k", "a").error()},
  };
  for (const auto& [name, error] : results) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error->message(), kWrongType);
  }
  EXPECT_EQ(text(store.get("k").value()), "text");
}

// The clock moves by exactly the time to live, so a key counts as expired at its deadline and not
// just after it. The later zadd starts afresh, with neither the old member a nor the old deadline.
TEST_F(SortedSetTest, ExpiredSortedSetCountsAsMissingAndIsRemoved) {
  zadd("k", pairs({{"a", 1}}));
  store.expire("k", 1);
  clock.advance(1s);
  EXPECT_EQ(store.zcard("k").value(), 0u);
  EXPECT_EQ(raw_size(store), 0u);
  zadd("k", pairs({{"b", 1}}));
  EXPECT_EQ(all("k"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(store.ttl("k"), -1);
}

// The last removal takes b and c and so empties the set, yet the key still keeps its deadline of
// 50.
TEST_F(SortedSetTest, WritesKeepTheKeysDeadline) {
  zadd("k", pairs({{"a", 1}, {"b", 2}}));
  store.expire("k", 50);
  zadd("k", pairs({{"c", 3}}));
  store.zrem("k", list({"a"}));
  store.zremrangebyscore("k", 0, 10);
  EXPECT_EQ(store.ttl("k"), 50);
}

TEST_F(SortedSetTest, ClonedValueIsIndependent) {
  zadd("k", pairs({{"a", 1}}));
  // The clone is made inside the callback, where the entry returned by find may be used. The later
  // zadd changes a and adds b in the store only, so the copy still has one member, scored 1.
  const ValueData copy =
      store.with_key_space([](KeySpace& data) { return data.find("k")->value.clone(); });
  zadd("k", pairs({{"a", 5}, {"b", 2}}));
  ASSERT_NE(copy.as_sorted_set(), nullptr);
  EXPECT_EQ(copy.as_sorted_set()->size(), 1u);
  EXPECT_EQ(copy.as_sorted_set()->score("a"), 1.0);
}

// A reader must see either set complete, never a half-written one. Sizes 50 and 80 differ, and
// each set has a score of its own, so a mixture shows up in the size or in the scores. An empty
// reply is possible before the writer's first store.
TEST_F(SortedSetTest, ReadersSeeAZrangestoreWhole) {
  Pairs small;
  Pairs large;
  for (int i = 0; i < 50; ++i) small.emplace_back(Bytes("s" + std::to_string(i)), 1);
  for (int i = 0; i < 80; ++i) large.emplace_back(Bytes("l" + std::to_string(i)), 2);
  zadd("small", small);
  zadd("large", large);
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) {
      store.zrangestore("d", i % 2 == 0 ? "small" : "large", -kInf, kInf);
    }
  });
  for (int i = 0; i < 500; ++i) {
    const std::vector<RangedMember> seen = store.zrange("d", 0, -1, true).value();
    ASSERT_TRUE(seen.empty() || seen.size() == 50 || seen.size() == 80) << seen.size();
    for (const RangedMember& item : seen) ASSERT_EQ(item.score, seen.size() == 50 ? 1.0 : 2.0);
  }
  writer.join();
}

// Random operations on two keys, checked against a model: member to score per key, ordered
// for every comparison by (NaN last, score, member bytes).
class SortedSetModelTest : public SortedSetTest {
 protected:
  using Members = std::map<std::string, double>;

  // Sorts a copy of the model's members into the order expected of the store's index.
  static Scored ordered(const Members& members) {
    Scored items(members.begin(), members.end());
    std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) {
      const bool x_nan = std::isnan(x.second);
      const bool y_nan = std::isnan(y.second);
      // NaN would break the strict ordering std::sort requires, so 0 stands in for it. The NaN
      // flag is compared first, which keeps such a member from mixing with real zeroes. -0.0 and
      // 0.0 tie, leaving the order to the member bytes.
      const double xs = x_nan ? 0 : x.second;
      const double ys = y_nan ? 0 : y.second;
      // std::tie binds references, which is why the flags and scores are named locals.
      return std::tie(x_nan, xs, x.first) < std::tie(y_nan, ys, y.first);
    });
    return items;
  }

  // Goes through ordered so that the matches come in index order. A NaN score or bound fails the
  // comparisons and drops out without a special case. The result is a copy, so callers may erase
  // from the model while walking it.
  static Scored in_score_range(const Members& members, double min, double max) {
    Scored items;
    for (const auto& item : ordered(members)) {
      if (min <= item.second && item.second <= max) items.push_back(item);
    }
    return items;
  }

  // Existence is compared as well as contents, since an empty set and a missing key would read the
  // same. The assertions return from this helper alone, so the caller has to ask whether one
  // failed.
  void check_all_keys() {
    for (const char* key : kKeys) {
      SCOPED_TRACE(key);
      const auto found = model.find(key);
      ASSERT_EQ(exists(key), found != model.end());
      if (found == model.end()) continue;
      ASSERT_EQ(store.zcard(key).value(), found->second.size());
      ASSERT_TRUE(same_scored(all_scored(key), ordered(found->second)));
    }
  }

  static constexpr const char* kKeys[] = {"k1", "k2"};
  // A key mapped to no members stands for an empty sorted set in the store; a key absent here must
  // be absent there. Using operator[] on a missing key therefore changes what is expected.
  std::map<std::string, Members> model;
};

TEST_F(SortedSetModelTest, RandomOperationsMatchTheModel) {
  // A few members and scores make repeats, ties and updates frequent. The members include the
  // empty string and bytes at both ends of the range to exercise the byte order.
  const std::string members[] = {"", "a", "ab", "b", "\xff", "c", "\x01"};
  const double scores[] = {kNaN, -kInf, -1, -0.0, 0.0, 1, 1.5, 2, kInf};
  // The fixed seed makes a failing run repeatable with the same standard library, and the traced
  // step number tells where it failed.
  std::mt19937 random(20261216);
  // The distribution includes both of its bounds, hence the size less one.
  auto pick = [&](const auto& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, std::size(items) - 1)(random)];
  };
  auto coin = [&] { return std::bernoulli_distribution(0.3)(random); };
  // Reaches past the seven possible members in both directions, so clamping and empty ranges come
  // up too.
  auto rank = [&] { return std::uniform_int_distribution<std::int64_t>(-9, 9)(random); };

  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const std::string key = pick(kKeys);
    // Taken before the switch, so that the cases can avoid model[key] for a missing key, which
    // would create it in the model.
    const bool existed = model.count(key) > 0;
    const double min = pick(scores);
    const double max = pick(scores);
    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
      case 0: {
        // Braces evaluate their elements from left to right, which keeps the order of the random
        // draws fixed.
        const ZaddFlags flags{coin(), coin(), coin(), coin(), coin()};
        Pairs items;
        for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) {
          items.emplace_back(Bytes(pick(members)), pick(scores));
        }
        // Creates the key in the model even if no item gets in, as zadd does in the store.
        Members& set = model[key];
        std::uint64_t added = 0;
        std::uint64_t changed = 0;
        for (const auto& [member, score] : items) {
          const auto found = set.find(member.to_string());
          if (found == set.end()) {
            if (flags.xx) continue;
            set.emplace(member.to_string(), score);
            ++added;
            ++changed;
          } else {
            const double old = found->second;
            // Comparisons with NaN are false, so a NaN on either side gets past gt, lt and the
            // equality test: from 1 to NaN under gt is a change. From 2 to 1.5 under gt is
            // refused. A zero of the other sign counts as equal, so the old sign stays.
            if (flags.nx || (flags.gt && score <= old) || (flags.lt && score >= old) ||
                score == old) {
              continue;
            }
            found->second = score;
            ++changed;
          }
        }
        ASSERT_EQ(store.zadd(key, items, flags).value(), flags.ch ? changed : added);
        break;
      }
      case 1: {
        // The two picks may be the same member; the second erase then returns 0, matching a store
        // that counts it once.
        const std::vector<Bytes> doomed = list({pick(members), pick(members)});
        std::uint64_t removed = 0;
        if (existed) {
          for (const Bytes& member : doomed) removed += model[key].erase(member.to_string());
        }
        ASSERT_EQ(store.zrem(key, doomed).value(), removed);
        break;
      }
      case 2: {
        const std::int64_t start = rank();
        const std::int64_t end = rank();
        Scored expected;
        if (existed) {
          const Scored all = ordered(model[key]);
          // The window comes from the source tree's own index_range, so this case checks order and
          // slicing, while ZrangeByRank holds written-out results for the rank arithmetic.
          const IndexRange range = index_range(all.size(), start, end);
          expected.assign(all.begin() + static_cast<std::ptrdiff_t>(range.first),
                          all.begin() + static_cast<std::ptrdiff_t>(range.first + range.count));
        }
        ASSERT_TRUE(same_scored(scored(store.zrange(key, start, end, true).value()), expected))
            << start << " " << end;
        break;
      }
      case 3: {
        const Scored expected = existed ? in_score_range(model[key], min, max) : Scored{};
        ASSERT_TRUE(same_scored(scored(store.zrangebyscore(key, min, max, true).value()), expected))
            << min << " " << max;
        ASSERT_EQ(store.zcount(key, min, max).value(), expected.size());
        break;
      }
      case 4: {
        std::uint64_t removed = 0;
        if (existed) {
          // Erases by member while walking the copy that in_score_range returned. The emptied map
          // stays in the model, as the key does in the store.
          for (const auto& [member, score] : in_score_range(model[key], min, max)) {
            removed += model[key].erase(member);
          }
        }
        ASSERT_EQ(store.zremrangebyscore(key, min, max).value(), removed);
        break;
      }
      case 5: {
        const std::string destination = pick(kKeys);
        // Filled completely before the model changes, because destination may be the same key as
        // the source.
        Members stored;
        if (existed) {
          for (const auto& item : in_score_range(model[key], min, max)) stored.insert(item);
        }
        ASSERT_EQ(store.zrangestore(destination, key, min, max).value(), stored.size());
        if (stored.empty()) {
          model.erase(destination);
        } else {
          model[destination] = stored;
        }
        break;
      }
      case 6: {
        const std::string member = pick(members);
        const std::optional<double> score = store.zscore(key, member).value();
        const auto found = existed ? model[key].find(member) : Members::iterator();
        // For a missing key, found belongs to no map, and the short circuit keeps it from being
        // compared.
        if (!existed || found == model[key].end()) {
          ASSERT_EQ(score, std::nullopt);
        } else {
          ASSERT_TRUE(score.has_value() && same_score(*score, found->second));
        }
        break;
      }
      case 7:
        store.del(list({key}));
        model.erase(key);
        break;
    }
    check_all_keys();
    // A failed assertion in check_all_keys ends only that helper, so the run stops here instead of
    // repeating the failure at each later step.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace halyard::store::testing
