/*
 * Checks the stream log beneath the groups: entry ids as text, millisecond arithmetic, and the
 * store's add, delete, range, trim, read and info operations. The id and time tests call free
 * functions, while the others go through a store with two times set by hand: wall_ms feeds
 * automatic ids and clock drives expiry. Many tests rest on one rule: a stream keeps its last id
 * after its entries are gone, and a new id must lie above it. The final test runs random
 * operations against a std::map and compares results.
 */
#include <chrono>
#include <map>
#include <random>

#include "halyard/tests/store/stream_test_support.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kIdNotAboveTop[] =
    "ERR The ID specified in XADD is equal or smaller than the target stream top item";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Both halves are required, and each is an unsigned 64-bit decimal that may have one plus sign and
// leading zeros, so "007-01" reads as 7-1. A number one above the maximum is refused, not wrapped
// to 0.
TEST(ParseStreamId, Table) {
  struct Case {
    const char* text;
    std::optional<StreamId> id;
  };
  const Case cases[] = {
      {"5-1", StreamId{5, 1}},
      {"+5-+6", StreamId{5, 6}},
      {"007-01", StreamId{7, 1}},
      {"0-0", StreamId{0, 0}},
      {"18446744073709551615-18446744073709551615", StreamId{kMax, kMax}},
      {"5", std::nullopt},
      {"5-", std::nullopt},
      {"-5", std::nullopt},
      {"-", std::nullopt},
      {"+-+", std::nullopt},
      {" 5-6", std::nullopt},
      {"5-6 ", std::nullopt},
      {"5-6-7", std::nullopt},
      {"5--6", std::nullopt},
      {"++5-6", std::nullopt},
      {"5-*", std::nullopt},
      {"18446744073709551616-0", std::nullopt},
      {"0-18446744073709551616", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_stream_id(c.text), c.id);
  }
}

TEST(StreamIdText, HasNoPaddingAndKeepsTheSequence) {
  // The zero sequence is written out, since the parser refuses a bare "5".
  EXPECT_EQ((StreamId{5, 0}).to_text(), "5-0");
  EXPECT_EQ(StreamId::max().to_text(), "18446744073709551615-18446744073709551615");
}

TEST(StreamClock, ElapsedAndSaturatingBefore) {
  const Instant now{std::chrono::hours(1)};
  // 1999 microseconds are 1.999 ms, and the fraction is dropped, not rounded.
  EXPECT_EQ(elapsed_ms(now - 1999us, now), 1u) << "truncated to whole milliseconds";
  EXPECT_EQ(elapsed_ms(now + 5ms, now), 0u) << "a delivery after now counts as zero";
  EXPECT_EQ(saturating_before(now, 5), now - 5ms);
  // Going back this far would pass the earliest Instant, so the result stops there.
  EXPECT_EQ(saturating_before(now, kMax), Instant::min());
  // The whole span is 2^64 - 1 nanoseconds, too large for a signed 64-bit difference. The expected
  // value is that span divided by 1,000,000, so a signed subtraction would give a wrong result.
  EXPECT_EQ(elapsed_ms(Instant::min(), Instant::max()), kMax / 1000000u);
}

using StreamLogTest = StreamTest;

TEST_F(StreamLogTest, AutomaticIdsFollowTheWallClockAndNeverFall) {
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "1000-0");
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "1000-1") << "same millisecond";
  *wall_ms = 900;
  // With wall time at 900, behind the last id 1000-1, the new id keeps the old milliseconds and
  // raises the sequence to 1000-2.
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "1000-2")
      << "a clock that goes back";
  *wall_ms = 2000;
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "2000-0");
  // An explicit id far ahead of the wall clock holds later automatic ids at its milliseconds, so
  // only the sequence grows: 5, then 6 and 7.
  add("s", StreamId{99999999999999, 5});
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "99999999999999-6");
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "99999999999999-7");
}

TEST_F(StreamLogTest, AutomaticIdAfterTheLastPossibleIdIsRefused) {
  // Exactly one id is left above this one. The first automatic add takes it, and the second has
  // nowhere to go and must fail without storing an entry.
  add("s", StreamId{kMax, kMax - 1});
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(),
            "18446744073709551615-18446744073709551615");
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt).error().message(),
            "ERR The stream has exhausted the last possible ID, unable to add more items");
  EXPECT_EQ(store.xlen("s").value(), 2u);
}

TEST_F(StreamLogTest, ExplicitIdMustLieAboveTheLastId) {
  // A new stream has 0-0 as its last id, and an id must be strictly greater, so 0-0 is refused
  // even with no entries.
  EXPECT_EQ(store.xadd("s", fields({}), StreamId{0, 0}).error().message(), kIdNotAboveTop);
  EXPECT_EQ(store.exists(list({"s"})), 1u) << "the refused XADD still made the stream";
  EXPECT_EQ(store.xlen("s").value(), 0u);
  add("s", StreamId{5, 1});
  EXPECT_EQ(store.xadd("s", fields({}), StreamId{5, 1}).error().message(), kIdNotAboveTop);
  // Milliseconds are compared before the sequence, so 4-9 lies below 5-1.
  EXPECT_EQ(store.xadd("s", fields({}), StreamId{4, 9}).error().message(), kIdNotAboveTop);
  EXPECT_EQ(add("s", StreamId{5, 2}).to_text(), "5-2");
  EXPECT_EQ(store.xlen("s").value(), 2u);
}

TEST_F(StreamLogTest, XaddWakesStreamReadersAndKeepsFields) {
  // The waiter is armed before the add, so the wakeup that the add sends finds it waiting.
  auto waiter = store.stream_wakeup()->arm();
  store.xadd("s", fields({{"a", "1"}, {"b", "2"}}), StreamId{1, 0});
  EXPECT_TRUE(waiter.fired());
  const auto entries = store.xrange("s", StreamId{}, StreamId::max(), std::nullopt).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fields.size(), 2u);
  EXPECT_EQ(entries[0].fields.at("b"), Bytes("2"));
}

TEST_F(StreamLogTest, XdelKeepsTheStreamAndItsLastId) {
  add("s", StreamId{3, 0});
  // The first 3-0 counts one; its repeat and the absent 9-9 count zero.
  EXPECT_EQ(store.xdel("s", std::vector<StreamId>{{3, 0}, {3, 0}, {9, 9}}).value(), 1u);
  EXPECT_EQ(store.xlen("s").value(), 0u);
  EXPECT_EQ(store.exists(list({"s"})), 1u);
  EXPECT_EQ(store.stream_last_id("s"), (StreamId{3, 0}));
  *wall_ms = 1;
  // Wall time 1 lies behind the remembered id, so the next id is 3-1. Had the delete forgotten the
  // last id, this would be 1-0.
  EXPECT_EQ(store.xadd("s", fields({}), std::nullopt)->to_text(), "3-1");
}

TEST_F(StreamLogTest, XrangeBounds) {
  for (std::uint64_t ms = 1; ms <= 5; ++ms) add("s", StreamId{ms, 0});
  auto range = [&](StreamId start, StreamId end, std::optional<std::uint64_t> count) {
    return id_texts(store.xrange("s", start, end, count).value());
  };
  EXPECT_EQ(range({2, 0}, {2, 0}, std::nullopt), (Texts{"2-0"}));
  // Bounds are inclusive but need not name an entry: 1-1 falls between 1-0 and 2-0, so the range
  // begins at 2-0.
  EXPECT_EQ(range({1, 1}, {3, 0}, std::nullopt), (Texts{"2-0", "3-0"}));
  EXPECT_EQ(range({}, StreamId::max(), 2), (Texts{"1-0", "2-0"}));
  // A count of 0 asks for nothing, while an absent count sets no limit.
  EXPECT_EQ(range({}, StreamId::max(), 0), Texts{});
  EXPECT_EQ(range({4, 0}, {2, 0}, std::nullopt), Texts{});
  EXPECT_TRUE(store.xrange("missing", {}, StreamId::max(), std::nullopt)->empty());
}

TEST_F(StreamLogTest, XtrimCases) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> maxlen;
    std::optional<StreamId> minid;
    std::uint64_t removed;
    Texts left;
  };
  // An entry equal to minid is kept. With both limits, maxlen goes first: a maxlen of 3 drops 1-0,
  // then a minid of 3-0 drops 2-0, and the two removals are added up.
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, 0, {"1-0", "2-0", "3-0", "4-0"}},
      {"maxlen 0", 0, std::nullopt, 4, {}},
      {"maxlen above length", 10, std::nullopt, 0, {"1-0", "2-0", "3-0", "4-0"}},
      {"minid equal to an id", std::nullopt, StreamId{3, 0}, 2, {"3-0", "4-0"}},
      {"maxlen then minid above all", 2, StreamId{9, 0}, 4, {}},
      {"maxlen then minid", 3, StreamId{3, 0}, 2, {"3-0", "4-0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key must be deleted, not just emptied: a stream that still remembered 4-0 would refuse
    // 1-0 in the next case.
    store.del(list({"s"}));
    for (std::uint64_t ms = 1; ms <= 4; ++ms) add("s", StreamId{ms, 0});
    EXPECT_EQ(store.xtrim("s", {c.maxlen, c.minid}).value(), c.removed);
    EXPECT_EQ(id_texts(store.xrange("s", {}, StreamId::max(), std::nullopt).value()), c.left);
    // The last id is 4-0 in each case, also where trimming left no entries.
    EXPECT_EQ(store.stream_last_id("s"), (StreamId{4, 0}));
  }
  EXPECT_EQ(store.xtrim("missing", {0, std::nullopt}).value(), 0u);
}

TEST_F(StreamLogTest, XreadPairsKeysWithIds) {
  add("a", StreamId{1, 0});
  add("a", StreamId{2, 0});
  add("b", StreamId{5, 0});
  const std::vector<Bytes> keys = list({"a", "missing", "b", "a"});
  // Keys and ids match by position, and each id is exclusive: a from 1-0 gives only 2-0, and b
  // from 5-0 gives nothing. The missing key is left out without an error.
  const std::vector<StreamId> ids{{0, 0}, {0, 0}, {5, 0}, {1, 0}};
  EXPECT_EQ(read_ids(store.xread(keys, ids, std::nullopt).value()),
            (ReadIds{{"a", {"1-0", "2-0"}}, {"a", {"2-0"}}}))
      << "b at its last id is left out, a read twice";
  // The count applies to each pair on its own, so both reads of a return one entry.
  EXPECT_EQ(read_ids(store.xread(keys, ids, 1).value()), (ReadIds{{"a", {"1-0"}}, {"a", {"2-0"}}}));
  EXPECT_TRUE(store.xread(keys, ids, 0)->empty());
  EXPECT_TRUE(
      store.xread(list({"a", "b"}), std::vector<StreamId>{{0, 0}}, std::nullopt).value().size() ==
      1)
      << "extra keys are ignored";
}

TEST_F(StreamLogTest, XreadWithAKeyOfAnotherKindFailsWhole) {
  add("a", StreamId{1, 0});
  store.set("str", Bytes("x"));
  // The first key has an entry to return, but the reply is the error alone.
  EXPECT_EQ(store.xread(list({"a", "str"}), std::vector<StreamId>{{0, 0}, {0, 0}}, std::nullopt)
                .error()
                .message(),
            kWrongType);
}

TEST_F(StreamLogTest, EveryOperationRefusesAKeyOfAnotherKind) {
  store.set("str", Bytes("x"));
  const std::string wrong = kWrongType;
  EXPECT_EQ(store.xadd("str", fields({}), std::nullopt).error().message(), wrong);
  EXPECT_EQ(store.xlen("str").error().message(), wrong);
  // An empty id list doesn't skip the check of the key's kind.
  EXPECT_EQ(store.xdel("str", std::vector<StreamId>{}).error().message(), wrong);
  EXPECT_EQ(store.xrange("str", {}, StreamId::max(), std::nullopt).error().message(), wrong);
  EXPECT_EQ(store.xtrim("str", {0, std::nullopt}).error().message(), wrong);
  EXPECT_EQ(store.xinfo_stream("str").error().message(), wrong);
  EXPECT_EQ(store.stream_last_id("str"), std::nullopt) << "not an error";
  // The refused calls, XADD among them, must leave the string as it was.
  EXPECT_EQ(text(store.get("str").value()), "x");
}

TEST_F(StreamLogTest, ExpiredStreamCountsAsMissing) {
  add("s", StreamId{1, 0});
  store.expire("s", 1);
  // The key lives for one second, so two seconds put it past its end. The size is read after the
  // lookup because the lookup is what removes the key.
  clock.advance(2s);
  EXPECT_EQ(store.stream_last_id("s"), std::nullopt);
  EXPECT_EQ(raw_size(store), 0u) << "removed on the lookup";
  // The same id is accepted again: the expired stream took its last id with it.
  add("s", StreamId{1, 0});
  EXPECT_EQ(store.ttl("s"), -1) << "a new stream has no time to live";
}

TEST_F(StreamLogTest, XinfoStream) {
  // A missing key is a successful reply with no info in it, which is why the calls below unwrap
  // two levels.
  EXPECT_EQ(store.xinfo_stream("missing").value(), std::nullopt);
  add("s", StreamId{1, 0}, "first");
  add("s", StreamId{2, 0});
  add("s", StreamId{3, 0}, "last");
  StreamInfo info = store.xinfo_stream("s").value().value();
  EXPECT_EQ(info.length, 3u);
  EXPECT_EQ(info.last_generated_id, (StreamId{3, 0}));
  EXPECT_EQ(info.group_count, 0u);
  EXPECT_EQ(info.first_entry->fields.at("f"), Bytes("first"));
  EXPECT_EQ(info.last_entry->fields.at("f"), Bytes("last"));

  // Emptying the stream drops the first and last entries from the info, while the last generated
  // id stays at 3-0.
  store.xtrim("s", {0, std::nullopt});
  store.xgroup_create("s", "g", StreamId{}, false);
  info = store.xinfo_stream("s").value().value();
  EXPECT_EQ(info.length, 0u);
  EXPECT_EQ(info.group_count, 1u);
  EXPECT_EQ(info.last_generated_id, (StreamId{3, 0}));
  EXPECT_FALSE(info.first_entry.has_value());
  EXPECT_FALSE(info.last_entry.has_value());
}

// Random XADD, XDEL and XTRIM against a std::map of the same ids; every range and read is
// compared with the model after each step.
TEST_F(StreamLogTest, MatchesAnOrderedMapModel) {
  // The fixed seed gives the same sequence in each run, so a failing step number can be
  // reproduced.
  std::mt19937_64 random(20261216);
  std::map<StreamId, std::string> model;
  // Starts at 0-0 like a new stream, so a random 0-0 is refused. It moves only on a successful add
  // and isn't lowered when entries go, unlike the model's greatest key.
  StreamId last;
  // There are only 160 possible ids, 40 milliseconds by 4 sequences, so the run can meet refused
  // adds, repeated ids and ids already deleted.
  auto random_id = [&] { return StreamId{random() % 40, random() % 4}; };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    switch (random() % 6) {
      case 0:
      case 1: {
        const StreamId id = random_id();
        const std::string value = std::to_string(step);
        const auto added = store.xadd("s", fields({{"f", value}}), id);
        // An add must succeed exactly when its id is above the last one, even if the id itself is
        // no longer in the log.
        ASSERT_EQ(added.has_value(), id > last);
        if (added) {
          model[id] = value;
          last = id;
        }
        break;
      }
      case 2: {
        const std::vector<StreamId> ids{random_id(), random_id()};
        std::uint64_t expected = 0;
        // Both random ids may be equal; the second erase then gives 0, as XDEL counts an entry
        // once.
        for (const StreamId id : ids) expected += model.erase(id);
        ASSERT_EQ(store.xdel("s", ids).value(), expected);
        break;
      }
      case 3: {
        std::optional<std::uint64_t> maxlen;
        std::optional<StreamId> minid;
        if (random() % 2 == 0) maxlen = random() % 30;
        if (random() % 2 == 0) minid = random_id();
        std::uint64_t expected = 0;
        while (maxlen && model.size() > *maxlen) model.erase(model.begin()), ++expected;
        // Runs after the length limit, in the order XTRIM applies them. The comparison is strict,
        // so an entry equal to minid stays.
        while (minid && !model.empty() && model.begin()->first < *minid) {
          model.erase(model.begin());
          ++expected;
        }
        ASSERT_EQ(store.xtrim("s", {maxlen, minid}).value(), expected);
        break;
      }
      default: {
        const StreamId start = random_id();
        const StreamId end = random_id();
        std::optional<std::uint64_t> count;
        if (random() % 2 == 0) count = random() % 5;
        Texts expected;
        // The range includes its start, hence the lower bound. If the start lies above the end,
        // the first key found already fails the end check and the expected list stays empty.
        for (auto it = model.lower_bound(start);
             it != model.end() && it->first <= end && (!count || expected.size() < *count); ++it)
          expected.push_back(it->first.to_text());
        ASSERT_EQ(id_texts(store.xrange("s", start, end, count).value()), expected);
        Texts after;
        // XREAD returns only what lies after the given id, so the model begins at the upper bound.
        for (auto it = model.upper_bound(start);
             it != model.end() && (!count || after.size() < *count); ++it)
          after.push_back(it->first.to_text());
        const auto read = store.xread(list({"s"}), std::vector<StreamId>{start}, count).value();
        // A key with nothing new is left out of the reply, so there may be no first element to
        // look at.
        ASSERT_EQ(read.empty() ? Texts{} : id_texts(read[0].second), after);
      }
    }
    ASSERT_EQ(store.xlen("s").value_or(0), model.size());
  }
  // The steps compare ids and counts only. This last pass checks that each remaining entry still
  // holds the value stored with it.
  const auto entries = store.xrange("s", {}, StreamId::max(), std::nullopt).value();
  for (const StreamEntry& entry : entries)
    EXPECT_EQ(entry.fields.at("f"), Bytes(model.at(entry.id)));
}

}  // namespace
}  // namespace halyard::store::testing
