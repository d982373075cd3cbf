/*
 * Tests how pending stream entries pass from one consumer to another, by xclaim with chosen ids
 * and by xautoclaim scanning from a start id. The fixture delivers three entries to consumer a and
 * lets 100 ms pass, so every test starts from an idle time of 100 and a delivery count of 1. Tests
 * then read the pending row back to see its owner, idle time and count, because the reply alone
 * does not show them. Options chains the claim settings.
 */
#include <chrono>

#include "halyard/tests/store/stream_test_support.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

// ClaimOptions built one option at a time.
struct Options {
  ClaimOptions options;
  // The comma operator does the assignment and then yields *this, which lets calls be chained on a
  // temporary.
  Options& min_idle(std::uint64_t ms) { return options.min_idle_ms = ms, *this; }
  Options& idle(std::uint64_t ms) { return options.idle_ms = ms, *this; }
  Options& retry_count(std::uint64_t count) { return options.retry_count = count, *this; }
  Options& force() { return options.force = true, *this; }
  Options& just_id() { return options.just_id = true, *this; }
  // The reference points into this object, so for a temporary it is valid only until the end of
  // the full expression. That suffices for an argument built in the call itself.
  operator const ClaimOptions&() const { return options; }
};

// Stream s with entries 1-0, 2-0, 3-0, all delivered to consumer a of group g; then 100 ms pass.
class StreamClaimTest : public StreamTest {
 protected:
  void SetUp() override {
    for (std::uint64_t ms = 1; ms <= 3; ++ms) add("s", StreamId{ms, 0}, "v" + std::to_string(ms));
    ASSERT_TRUE(store.xgroup_create("s", "g", StreamId{}, false).has_value());
    // The id > asks for entries not yet delivered to the group, so a gets all three and each gets
    // a pending row.
    ASSERT_TRUE(store.xreadgroup("g", "a", list({"s"}), std::vector<std::string>{">"}, std::nullopt)
                    .has_value());
    clock.advance(100ms);
  }

  std::vector<ClaimedEntry> claim(std::string_view claimer, std::vector<StreamId> ids,
                                  ClaimOptions options) {
    return store.xclaim("s", "g", claimer, ids, options).value();
  }

  // The pending row of the id: its consumer, idle time and count.
  std::optional<PendingDetail> pending(StreamId id) {
    // The range starts and ends at the id, so at most its own row comes back.
    auto rows = store.xpending_range("s", "g", id, id, 1, std::nullopt, std::nullopt).value();
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }

  std::size_t consumer_count() { return store.xinfo_consumers("s", "g")->size(); }
};

Texts claimed_ids(const std::vector<ClaimedEntry>& rows) {
  Texts out;
  for (const ClaimedEntry& row : rows) out.push_back(row.id.to_text());
  return out;
}

TEST_F(StreamClaimTest, NotIdleEnoughIsSkippedUnlessForced) {
  // The entry has been idle for 100 ms, one less than asked, so it stays with a. Force overrides
  // that check in the second claim.
  EXPECT_TRUE(claim("b", {{1, 0}}, Options().min_idle(101)).empty());
  EXPECT_EQ(pending({1, 0})->consumer, Bytes("a"));
  EXPECT_EQ(consumer_count(), 1u) << "the claimer is made only when it claims";

  const auto rows = claim("b", {{1, 0}}, Options().min_idle(101).force());
  ASSERT_EQ(claimed_ids(rows), (Texts{"1-0"}));
  EXPECT_EQ(rows[0].fields->at("f"), Bytes("v1"));
  EXPECT_EQ(pending({1, 0})->consumer, Bytes("b"));
  EXPECT_EQ(pending({1, 0})->delivery_count, 2u);
  EXPECT_EQ(consumer_count(), 2u);
}

// The first claim leaves the idle time at 100, which is why the second can pass the same minimum
// at once. Each claim raises the count, from 1 to 3.
TEST_F(StreamClaimTest, WithoutIdleTheDeliveryTimeStays) {
  claim("b", {{1, 0}}, Options().min_idle(100));
  EXPECT_EQ(claimed_ids(claim("c", {{1, 0}}, Options().min_idle(100))), (Texts{"1-0"}));
  EXPECT_EQ(pending({1, 0})->delivery_count, 3u);
  EXPECT_EQ(pending({1, 0})->idle_ms, 100u);
}

TEST_F(StreamClaimTest, IdleSetsTheDeliveryTime) {
  claim("b", {{1, 0}}, Options().min_idle(100).idle(0));
  EXPECT_EQ(pending({1, 0})->idle_ms, 0u);
  // An idle of 0 made the entry count as delivered just now, so even a minimum of 1 ms refuses it.
  EXPECT_TRUE(claim("c", {{1, 0}}, Options().min_idle(1)).empty());
  claim("b", {{2, 0}}, Options().idle(5000));
  EXPECT_EQ(pending({2, 0})->idle_ms, 5000u);
  // The largest idle reaches further back than any clock time, and the claim must still go
  // through.
  claim("b", {{3, 0}}, Options().idle(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(pending({3, 0})->consumer, Bytes("b")) << "an enormous idle keeps the entry";
}

TEST_F(StreamClaimTest, RetrycountSetsTheCount) {
  claim("b", {{1, 0}}, Options().retry_count(7));
  EXPECT_EQ(pending({1, 0})->delivery_count, 7u);
  claim("b", {{1, 0}}, Options().retry_count(std::numeric_limits<std::uint64_t>::max()));
  // An ordinary claim adds one to the count, which must stop at the maximum instead of wrapping to
  // 0.
  claim("c", {{1, 0}}, Options());
  EXPECT_EQ(pending({1, 0})->delivery_count, std::numeric_limits<std::uint64_t>::max())
      << "the count stays at its limit";
}

TEST_F(StreamClaimTest, ForceOfAnIdPendingNowhere) {
  // Added after the fixture's read, so 4-0 is in the log but has no pending row. Force creates the
  // row, with a count of 1 and no idle time.
  add("s", StreamId{4, 0});
  EXPECT_TRUE(claim("b", {{4, 0}}, Options()).empty()) << "without force";
  EXPECT_EQ(claimed_ids(claim("b", {{4, 0}, {9, 0}}, Options().force())), (Texts{"4-0"}))
      << "9-0 is not in the log";
  EXPECT_EQ(pending({4, 0})->delivery_count, 1u);
  EXPECT_EQ(pending({4, 0})->idle_ms, 0u);
  EXPECT_FALSE(pending({9, 0}).has_value());
}

// The pending row outlives the deleted entry and changes owner in both claims. The reply differs:
// an ordinary claim leaves the entry out, while just_id returns its id without fields.
TEST_F(StreamClaimTest, DeletedEntryMovesWithOrWithoutARow) {
  store.xdel("s", std::vector<StreamId>{{1, 0}, {2, 0}});
  EXPECT_TRUE(claim("b", {{1, 0}}, Options()).empty());
  EXPECT_EQ(pending({1, 0})->consumer, Bytes("b"));
  const auto rows = claim("c", {{2, 0}}, Options().just_id());
  EXPECT_EQ(claimed_ids(rows), (Texts{"2-0"}));
  EXPECT_FALSE(rows[0].fields.has_value());
  EXPECT_EQ(pending({2, 0})->consumer, Bytes("c"));
}

// Both mentions claim the entry and return a row, so the count goes from 1 to 2 to 3.
TEST_F(StreamClaimTest, AnIdGivenTwiceIsHandledTwice) {
  EXPECT_EQ(claimed_ids(claim("b", {{1, 0}, {1, 0}}, Options())), (Texts{"1-0", "1-0"}));
  EXPECT_EQ(pending({1, 0})->delivery_count, 3u);
}

TEST_F(StreamClaimTest, AutoclaimTakesEverythingWithoutCount) {
  const AutoClaimResult result = store.xautoclaim("s", "g", "b", 100, {}, std::nullopt).value();
  // A next_start of 0-0 means the scan reached the end. Unlike xclaim without idle, this also
  // resets the idle time to 0.
  EXPECT_EQ(result.next_start, (StreamId{}));
  EXPECT_EQ(id_texts(result.claimed), (Texts{"1-0", "2-0", "3-0"}));
  EXPECT_TRUE(result.deleted.empty());
  EXPECT_EQ(pending({2, 0})->consumer, Bytes("b"));
  EXPECT_EQ(pending({2, 0})->delivery_count, 2u);
  EXPECT_EQ(pending({2, 0})->idle_ms, 0u);
}

TEST_F(StreamClaimTest, AutoclaimCountAndStart) {
  // A count of 2 stops the scan after 2-0 and names 3-0, the next pending id, as the place to go
  // on from. With a count of 0 nothing is claimed and the first pending id, 1-0, comes back.
  AutoClaimResult result = store.xautoclaim("s", "g", "b", 0, {}, 2).value();
  EXPECT_EQ(id_texts(result.claimed), (Texts{"1-0", "2-0"}));
  EXPECT_EQ(result.next_start, (StreamId{3, 0}));
  result = store.xautoclaim("s", "g", "c", 0, {2, 0}, std::nullopt).value();
  EXPECT_EQ(id_texts(result.claimed), (Texts{"2-0", "3-0"})) << "the start id is included";
  result = store.xautoclaim("s", "g", "d", 0, {}, 0).value();
  EXPECT_TRUE(result.claimed.empty());
  EXPECT_EQ(result.next_start, (StreamId{1, 0}));
  EXPECT_EQ(consumer_count(), 3u) << "d claimed nothing and was not made";
}

TEST_F(StreamClaimTest, AutoclaimSkipsEntriesNotIdleEnough) {
  // Claiming 2-0 for its present owner with idle 0 makes it fresh, so of the three only this one
  // falls short of 50 ms.
  store.xclaim("s", "g", "a", std::vector<StreamId>{{2, 0}}, Options().idle(0));
  const AutoClaimResult result = store.xautoclaim("s", "g", "b", 50, {}, std::nullopt).value();
  EXPECT_EQ(id_texts(result.claimed), (Texts{"1-0", "3-0"}));
  EXPECT_EQ(pending({2, 0})->consumer, Bytes("a"));
}

// The deleted 2-0 is reported apart from the claimed entries, but its row is handled like theirs:
// it moves to b, its count rises to 2, and the total stays at 3.
TEST_F(StreamClaimTest, AutoclaimListsDeletedEntriesAndKeepsThemPending) {
  store.xdel("s", std::vector<StreamId>{{2, 0}});
  const AutoClaimResult result = store.xautoclaim("s", "g", "b", 0, {}, std::nullopt).value();
  EXPECT_EQ(id_texts(result.claimed), (Texts{"1-0", "3-0"}));
  EXPECT_EQ(id_texts(result.deleted), (Texts{"2-0"}));
  EXPECT_EQ(store.xpending("s", "g")->total, 3u);
  EXPECT_EQ(pending({2, 0})->consumer, Bytes("b"));
  EXPECT_EQ(pending({2, 0})->delivery_count, 2u);
}

TEST_F(StreamClaimTest, MissingKeyGroupAndWrongKind) {
  // The id list is empty, so the errors show that key, group and kind are checked even with
  // nothing to claim.
  EXPECT_EQ(store.xclaim("missing", "g", "b", std::vector<StreamId>{}, Options()).error().message(),
            "NOGROUP No such key 'missing' or consumer group 'g'");
  EXPECT_EQ(store.xautoclaim("s", "zz", "b", 0, {}, std::nullopt).error().message(),
            "NOGROUP No such key 's' or consumer group 'zz'");
  store.set("str", Bytes("x"));
  EXPECT_EQ(store.xclaim("str", "g", "b", std::vector<StreamId>{}, Options()).error().message(),
            kWrongType);
  EXPECT_EQ(store.xautoclaim("str", "g", "b", 0, {}, std::nullopt).error().message(), kWrongType);
}

}  // namespace
}  // namespace halyard::store::testing
