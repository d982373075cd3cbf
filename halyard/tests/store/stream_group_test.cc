/*
 * Runs the store's consumer-group operations on a small stream and checks replies, exact error
 * texts and the state left behind. Tests start from the fixture's stream s and group g. Reads for
 * new entries move the group's last delivered id and record what each consumer holds; the
 * acknowledge, pending and info calls then report those records. Time moves only when a test
 * advances the clock, so idle times are exact. Several tests also put a plain string under another
 * key to see that group calls refuse it.
 */
#include <chrono>

#include "halyard/tests/store/stream_test_support.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

// The same wording serves a missing key and a missing group, so the text alone doesn't tell which
// of the two was absent.
constexpr char kNoGroupSG[] = "NOGROUP No such key 's' or consumer group 'g'";

class StreamGroupTest : public StreamTest {
 protected:
  // Stream s with entries 1-0, 2-0, 3-0 and group g from 0-0.
  void SetUp() override {
    // The first id is 1-0, above the group's start of 0-0, so a first read for new entries can
    // hand out all three.
    for (std::uint64_t ms = 1; ms <= 3; ++ms) add("s", StreamId{ms, 0});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // group.
    ASSERT_TRUE(store.xgroup_create("s", "g", StreamId{}, false).has_value());
  }

  // Reads s through g and reduces the reply to keys and id texts. The id ">" asks for entries not
  // yet delivered to the group; other text asks for the consumer's own pending entries from that
  // id on.
  ReadIds read(std::string_view consumer, std::string_view id,
               std::optional<std::uint64_t> count = std::nullopt) {
    return read_ids(store
                        .xreadgroup("g", consumer, list({"s"}),
                                    std::vector<std::string>{std::string(id)}, count)
                        .value());
  }

  // Returns an empty map when the group has no such consumer, so a comparison with a full report
  // fails plainly. Sorting gives a std::map that can be compared with a literal.
  std::map<std::string, std::string> consumer_report(std::string_view name) {
    const std::vector<TextMap> reports = store.xinfo_consumers("s", "g").value();
    for (const TextMap& report : reports) {
      if (report.at("name") == name) return sorted(report);
    }
    return {};
  }
};

TEST_F(StreamGroupTest, CreateRefusals) {
  EXPECT_EQ(store.xgroup_create("s", "g", StreamId{}, false).error().message(),
            "BUSYGROUP Consumer Group name already exists");
  EXPECT_EQ(store.xgroup_create("missing", "g", StreamId{}, false).error().message(),
            "ERR The XGROUP subcommand requires the key to exist");
  // Only s is stored: the refused create must not leave an empty stream behind under the missing
  // key.
  EXPECT_EQ(raw_size(store), 1u);
  store.set("str", Bytes("x"));
  // The last argument permits making a missing stream, but it doesn't let the call replace a value
  // of another kind.
  EXPECT_EQ(store.xgroup_create("str", "g", StreamId{}, true).error().message(), kWrongType);
}

TEST_F(StreamGroupTest, CreateWithMkstreamMakesAnEmptyStream) {
  // The maximum id as a start means the end of the stream. An empty new stream ends at 0-0, so
  // that is what the group reports as last delivered, not the maximum itself.
  ASSERT_TRUE(store.xgroup_create("new", "g", StreamId::max(), true).has_value());
  EXPECT_EQ(store.xlen("new").value(), 0u);
  EXPECT_EQ(store.ttl("new"), -1);
  EXPECT_EQ(
      sorted(store.xinfo_groups("new").value().at(0)),
      (std::map<std::string, std::string>{
          {"name", "g"}, {"consumers", "0"}, {"pending", "0"}, {"last-delivered-id", "0-0"}}));
}

TEST_F(StreamGroupTest, DollarStartDeliversOnlyLaterEntries) {
  // The start resolves to the stream's current last id, 3-0. Were the maximum kept as it is, 5-0
  // would lie below it and never be delivered.
  ASSERT_TRUE(store.xgroup_create("s", "late", StreamId::max(), false).has_value());
  add("s", StreamId{5, 0});
  EXPECT_EQ(
      read_ids(
          store.xreadgroup("late", "c", list({"s"}), std::vector<std::string>{">"}, std::nullopt)
              .value()),
      (ReadIds{{"s", {"5-0"}}}));
}

TEST_F(StreamGroupTest, NewDeliveriesAdvanceAndCreateTheConsumerOnlyWhenSomethingCame) {
  // The count of 2 stops the group at 2-0, so the next read continues with 3-0 and leaves nothing
  // for b.
  EXPECT_EQ(read("a", ">", 2), (ReadIds{{"s", {"1-0", "2-0"}}}));
  EXPECT_EQ(read("a", ">"), (ReadIds{{"s", {"3-0"}}}));
  EXPECT_EQ(read("b", ">"), ReadIds{});
  EXPECT_EQ(read("b", ">", 0), ReadIds{});
  EXPECT_EQ(store.xinfo_consumers("s", "g")->size(), 1u) << "b was never created";
  EXPECT_EQ(store.xinfo_groups("s")->at(0).at("last-delivered-id"), "3-0");
}

TEST_F(StreamGroupTest, HistoryReadsChangeNothing) {
  read("a", ">");
  // The 50 ms separate the delivery from the history reads. The rows below must still show 50 ms
  // idle and one delivery, which they wouldn't if a history read renewed the time or raised the
  // count.
  clock.advance(50ms);
  EXPECT_EQ(read("a", "0"), (ReadIds{{"s", {"1-0", "2-0", "3-0"}}}));
  EXPECT_EQ(read("a", "2-0"), (ReadIds{{"s", {"2-0", "3-0"}}})) << "the given id is included";
  EXPECT_EQ(read("a", "garbage", 1), (ReadIds{{"s", {"1-0"}}})) << "unparsed text reads as 0-0";
  EXPECT_EQ(read("nobody", "0"), ReadIds{});
  EXPECT_EQ(store.xinfo_consumers("s", "g")->size(), 1u);
  const auto rows =
      store.xpending_range("s", "g", {}, StreamId::max(), 10, std::nullopt, std::nullopt).value();
  ASSERT_EQ(rows.size(), 3u);
  for (const PendingDetail& row : rows) {
    EXPECT_EQ(row.delivery_count, 1u);
    EXPECT_EQ(row.idle_ms, 50u);
  }
}

TEST_F(StreamGroupTest, HistorySkipsDeletedEntriesThatStayPending) {
  read("a", ">");
  store.xdel("s", std::vector<StreamId>{{2, 0}});
  EXPECT_EQ(read("a", "0"), (ReadIds{{"s", {"1-0", "3-0"}}}));
  // The count of 2 picks the pending ids 1-0 and 2-0, then 2-0 drops out because its entry is
  // gone, so one id comes back.
  EXPECT_EQ(read("a", "0", 2), (ReadIds{{"s", {"1-0"}}})) << "count applies before the skip";
  EXPECT_EQ(store.xpending("s", "g")->total, 3u);
}

TEST_F(StreamGroupTest, AFailingPairKeepsTheDeliveriesOfEarlierPairs) {
  add("other", StreamId{1, 0});
  // Pairs are handled in order: s is delivered to a before the lookup of the second key fails. The
  // caller sees only the error, yet the three deliveries stay pending.
  const auto failed = store.xreadgroup("g", "a", list({"s", "other"}),
                                       std::vector<std::string>{">", ">"}, std::nullopt);
  EXPECT_EQ(failed.error().message(), "NOGROUP No such key 'other' or consumer group 'g'");
  EXPECT_EQ(store.xpending("s", "g")->total, 3u);
  store.set("str", Bytes("x"));
  // A key of another kind gives the type error, while a missing key gives NOGROUP.
  EXPECT_EQ(store.xreadgroup("g", "a", list({"str"}), std::vector<std::string>{">"}, std::nullopt)
                .error()
                .message(),
            kWrongType);
  EXPECT_EQ(
      store.xreadgroup("g", "a", list({"missing"}), std::vector<std::string>{">"}, std::nullopt)
          .error()
          .message(),
      "NOGROUP No such key 'missing' or consumer group 'g'");
}

TEST_F(StreamGroupTest, XackCountsEachPendingIdOnce) {
  read("a", ">", 1);
  read("b", ">", 1);
  // Here a holds 1-0, b holds 2-0 and 3-0 is undelivered. The first 2-0 counts one, its repeat and
  // 3-0 count zero, so the sum is 1. The call names no consumer: an id is found whoever holds it.
  EXPECT_EQ(store.xack("s", "g", std::vector<StreamId>{{2, 0}, {2, 0}, {3, 0}}).value(), 1u);
  EXPECT_EQ(store.xack("s", "g", std::vector<StreamId>{{2, 0}}).value(), 0u);
  // Nothing to acknowledge is a count of zero, not an error, for a missing key as well as a
  // missing group.
  EXPECT_EQ(store.xack("missing", "g", std::vector<StreamId>{{1, 0}}).value(), 0u);
  EXPECT_EQ(store.xack("s", "nogroup", std::vector<StreamId>{{1, 0}}).value(), 0u);
  EXPECT_EQ(store.xlen("s").value(), 3u) << "the log is untouched";
  EXPECT_EQ(consumer_report("b"),
            (std::map<std::string, std::string>{{"name", "b"}, {"pending", "0"}, {"idle", "0"}}))
      << "an emptied consumer stays";
}

TEST_F(StreamGroupTest, PendingSummary) {
  PendingSummary empty = store.xpending("s", "g").value();
  EXPECT_EQ(empty.total, 0u);
  EXPECT_FALSE(empty.min_id.has_value());
  EXPECT_FALSE(empty.max_id.has_value());
  EXPECT_TRUE(empty.consumer_counts.empty());

  // Consumer a gets 1-0 and 2-0, b gets 3-0. Acknowledging 3-0 empties b, so the summary spans
  // only a's two ids.
  read("a", ">", 2);
  read("b", ">");
  store.xack("s", "g", std::vector<StreamId>{{3, 0}});
  const PendingSummary summary = store.xpending("s", "g").value();
  EXPECT_EQ(summary.total, 2u);
  EXPECT_EQ(summary.min_id, (StreamId{1, 0}));
  EXPECT_EQ(summary.max_id, (StreamId{2, 0}));
  ASSERT_EQ(summary.consumer_counts.size(), 1u) << "b has nothing pending";
  EXPECT_EQ(summary.consumer_counts[0].first, Bytes("a"));
  EXPECT_EQ(summary.consumer_counts[0].second, 2u);
}

TEST_F(StreamGroupTest, PendingRangeFilters) {
  // The 100 ms pause gives 1-0 an idle time of 100 and b's two entries an idle time of 0, which
  // the idle cases depend on.
  read("a", ">", 1);
  clock.advance(100ms);
  read("b", ">");
  struct Case {
    const char* name;
    StreamId start;
    StreamId end;
    std::uint64_t count;
    std::optional<std::string_view> consumer;
    std::optional<std::uint64_t> min_idle;
    Texts ids;
  };
  // Both id bounds and the idle minimum are inclusive: a minimum of 100 keeps 1-0, idle for
  // exactly 100 ms, and 101 drops it. An unknown consumer gives no rows rather than an error.
  const Case cases[] = {
      {"all", {}, StreamId::max(), 10, std::nullopt, std::nullopt, {"1-0", "2-0", "3-0"}},
      {"count", {}, StreamId::max(), 2, std::nullopt, std::nullopt, {"1-0", "2-0"}},
      {"count 0", {}, StreamId::max(), 0, std::nullopt, std::nullopt, {}},
      {"bounds included", {2, 0}, {3, 0}, 10, std::nullopt, std::nullopt, {"2-0", "3-0"}},
      {"start above end", {3, 0}, {1, 0}, 10, std::nullopt, std::nullopt, {}},
      {"one consumer", {}, StreamId::max(), 10, "b", std::nullopt, {"2-0", "3-0"}},
      {"unknown consumer", {}, StreamId::max(), 10, "zz", std::nullopt, {}},
      {"min idle", {}, StreamId::max(), 10, std::nullopt, 100, {"1-0"}},
      {"min idle above all", {}, StreamId::max(), 10, std::nullopt, 101, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows =
        store.xpending_range("s", "g", c.start, c.end, c.count, c.consumer, c.min_idle).value();
    Texts ids;
    for (const PendingDetail& row : rows) ids.push_back(row.id.to_text());
    EXPECT_EQ(ids, c.ids);
  }
  const auto first =
      store.xpending_range("s", "g", {}, {1, 0}, 1, std::nullopt, std::nullopt).value().at(0);
  EXPECT_EQ(first.consumer, Bytes("a"));
  EXPECT_EQ(first.idle_ms, 100u);
  EXPECT_EQ(first.delivery_count, 1u);
}

TEST_F(StreamGroupTest, ConsumerIdleCountsFromTheLatestPendingDelivery) {
  read("a", ">", 1);
  clock.advance(300ms);
  read("a", ">", 1);
  clock.advance(20ms);
  // By now 1-0 was delivered 320 ms ago and 2-0 20 ms ago; the report takes the smaller.
  EXPECT_EQ(consumer_report("a"),
            (std::map<std::string, std::string>{{"name", "a"}, {"pending", "2"}, {"idle", "20"}}));
}

TEST_F(StreamGroupTest, ReportsDecodeNamesAndCountPending) {
  // The byte ff is not valid UTF-8. Calls use the raw name, while reports show the replacement
  // character, the bytes ef bf bd, in its place.
  ASSERT_TRUE(store.xgroup_create("s", "g\xff", StreamId{}, false).has_value());
  read_ids(
      store.xreadgroup("g\xff", "c\xfe", list({"s"}), std::vector<std::string>{">"}, std::nullopt)
          .value());
  int seen = 0;
  const std::vector<TextMap> groups = store.xinfo_groups("s").value();
  ASSERT_EQ(groups.size(), 2u);
  for (const TextMap& report : groups) {
    // The fixture's g is listed too, and no order is assumed between the groups. The counter then
    // proves that the decoded name was found exactly once, so the checks in the loop can't be
    // skipped unnoticed.
    if (report.at("name") != "g\xef\xbf\xbd") continue;
    ++seen;
    EXPECT_EQ(report.at("pending"), "3");
    EXPECT_EQ(report.at("consumers"), "1");
    EXPECT_EQ(report.at("last-delivered-id"), "3-0");
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(store.xinfo_consumers("s", "g\xff")->at(0).at("name"), "c\xef\xbf\xbd");
  // Error texts decode the name in the same way as reports.
  EXPECT_EQ(store.xpending("s", "\xff").error().message(),
            "NOGROUP No such key 's' or consumer group '\xef\xbf\xbd'");
}

TEST_F(StreamGroupTest, MissingKeysAndGroups) {
  // Listing groups and destroying one accept a missing key, with an empty list and false. The
  // calls that need a group's contents fail instead.
  EXPECT_TRUE(store.xinfo_groups("missing")->empty());
  EXPECT_EQ(store.xgroup_destroy("missing", "g").value(), false);
  EXPECT_EQ(store.xpending("s", "nogroup").error().message(),
            "NOGROUP No such key 's' or consumer group 'nogroup'");
  EXPECT_EQ(store.xinfo_consumers("missing", "g").error().message(),
            "NOGROUP No such key 'missing' or consumer group 'g'");
  EXPECT_EQ(store.xpending_range("missing", "g", {}, StreamId::max(), 1, std::nullopt, std::nullopt)
                .error()
                .message(),
            "NOGROUP No such key 'missing' or consumer group 'g'");
  store.set("str", Bytes("x"));
  EXPECT_EQ(store.xinfo_groups("str").error().message(), kWrongType);
  // The kind of the key is checked even when there are no ids to acknowledge.
  EXPECT_EQ(store.xack("str", "g", std::vector<StreamId>{}).error().message(), kWrongType);
  EXPECT_EQ(store.xgroup_destroy("str", "g").error().message(), kWrongType);
}

TEST_F(StreamGroupTest, DestroyTakesTheConsumersAndTheirPendingEntries) {
  read("a", ">");
  EXPECT_EQ(store.xgroup_destroy("s", "g").value(), true);
  EXPECT_EQ(store.xgroup_destroy("s", "g").value(), false);
  EXPECT_EQ(store.xpending("s", "g").error().message(), kNoGroupSG);
  // A new group under the old name must start with nothing pending, which shows that the records
  // went with the destroyed group.
  ASSERT_TRUE(store.xgroup_create("s", "g", StreamId{}, false).has_value());
  EXPECT_EQ(store.xpending("s", "g")->total, 0u);
}

}  // namespace
}  // namespace halyard::store::testing
