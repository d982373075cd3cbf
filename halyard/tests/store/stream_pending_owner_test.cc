// One owner per pending id: deliveries and claims first take an id away from every other
// consumer of the group, so an id is pending at most once and one XACK ends it. Checked on the
// paths that used to leave an id pending twice, on a group planted with duplicates (as a data
// file may hold it), and by random operations against a model of the owners.
#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "halyard/tests/store/stream_test_support.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

using Owners = std::map<StreamId, std::string>;

// The helpers work on both sides of the rule: owners() reads the pending rows through the store's
// own calls, while plant() writes beneath them to set up a duplicate.
class PendingOwnerTest : public StreamTest {
 protected:
  void SetUp() override {
    for (std::uint64_t ms = 1; ms <= 3; ++ms) add("s", StreamId{ms, 0});
    ASSERT_TRUE(store.xgroup_create("s", "g", StreamId{}, false).has_value());
  }

  // Every pending row of the group, as id to consumer; a second row of one id fails the test.
  Owners owners() {
    Owners out;
    // The limit must exceed the number of pending ids, or rows would go unchecked. The random test
    // can reach at most 403 ids: three from SetUp and one for each of 400 steps.
    const auto rows = store.xpending_range("s", "g", StreamId{}, StreamId::max(), 1000,
                                           std::nullopt, std::nullopt);
    for (const PendingDetail& row : rows.value()) {
      // Emplacing keeps the first row and reports false for a key already present, which is how a
      // second holder shows up.
      const bool first = out.emplace(row.id, row.consumer.to_string()).second;
      EXPECT_TRUE(first) << row.id.to_text() << " is pending twice";
    }
    return out;
  }

  StreamReadResult deliver(std::string_view consumer, std::optional<std::uint64_t> count) {
    return store.xreadgroup("g", consumer, list({"s"}), std::vector<std::string>{">"}, count)
        .value();
  }

  // Force lets the claim take an id that nobody holds yet, such as one the group hasn't delivered.
  std::vector<ClaimedEntry> force_claim(std::string_view claimer, std::vector<StreamId> ids) {
    ClaimOptions options;
    options.force = true;
    options.just_id = true;
    return store.xclaim("s", "g", claimer, ids, options).value();
  }

  // Puts the id into the consumer's pending map directly, beside whoever holds it already.
  void plant(std::string_view consumer, StreamId id, std::uint64_t count) {
    store.with_key_space([&](KeySpace& data) {
      ConsumerGroup& group = data.find("s")->value.as_stream()->groups.at("g");
      // Indexing adds the consumer if it is absent, which the table test needs because its group
      // is freshly made.
      group.consumers[Bytes(consumer)].pending[id] = PendingEntry{count, data.now()};
    });
  }
};

TEST_F(PendingOwnerTest, ADeliveryTakesAForcedClaimFromItsConsumer) {
  // The group still stands at 0-0, so 2-0 is pending for b before its delivery. The later read for
  // new entries hands it to a and must take b's record away, leaving three pending records and not
  // four.
  EXPECT_EQ(force_claim("b", {{2, 0}}).size(), 1u);
  EXPECT_EQ(owners(), (Owners{{{2, 0}, "b"}}));
  EXPECT_EQ(read_ids(deliver("a", std::nullopt)), (ReadIds{{"s", {"1-0", "2-0", "3-0"}}}));
  EXPECT_EQ(owners(), (Owners{{{1, 0}, "a"}, {{2, 0}, "a"}, {{3, 0}, "a"}}));
  EXPECT_EQ(store.xpending("s", "g")->total, 3u);
  const std::vector<StreamId> acked = {{1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(store.xack("s", "g", acked).value(), 3u);
  EXPECT_EQ(store.xpending("s", "g")->total, 0u);
}

TEST_F(PendingOwnerTest, DeliveredThenClaimedIsPendingOnceUnderTheClaimer) {
  deliver("a", std::nullopt);
  EXPECT_EQ(force_claim("b", {{1, 0}}).size(), 1u);
  // The scan starts at 2-0 with no idle minimum, so it moves 2-0 and 3-0 from a to c. The id 1-0
  // lies below the start and stays with b.
  EXPECT_EQ(store.xautoclaim("s", "g", "c", 0, StreamId{2, 0}, std::nullopt)->claimed.size(), 2u);
  EXPECT_EQ(owners(), (Owners{{{1, 0}, "b"}, {{2, 0}, "c"}, {{3, 0}, "c"}}));
  const std::vector<StreamId> acked = {{1, 0}};
  EXPECT_EQ(store.xack("s", "g", acked).value(), 1u);
  EXPECT_EQ(owners(), (Owners{{{2, 0}, "c"}, {{3, 0}, "c"}}));
}

TEST_F(PendingOwnerTest, EachPathTakesAPlantedDuplicateFromEveryHolder) {
  struct Case {
    std::string name;
    std::function<void()> act;
    std::string owner;
  };
  const Case cases[] = {
      {"xclaim",
       [&] {
         force_claim("c", {{1, 0}});
       },
       "c"},
      {"xclaim of the holder's own id",
       [&] {
         // Here the claimer is itself one of the two holders: its own record must survive while
         // b's copy goes.
         force_claim("a", {{1, 0}});
       },
       "a"},
      {"xautoclaim", [&] { store.xautoclaim("s", "g", "c", 0, StreamId{}, 1).value(); }, "c"},
      {"delivery",
       [&] {
         // The group starts at 1-0, so that entry would not be delivered again. Setting the last
         // delivered id back to 0-0 makes it the next new one.
         store.with_key_space([](KeySpace& data) {
           data.find("s")->value.as_stream()->groups.at("g").last_delivered_id = StreamId{};
         });
         deliver("c", 1);
       },
       "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh group, since the owner left by the previous case would otherwise
    // count as another holder. The planting must come before the action runs.
    ASSERT_TRUE(store.xgroup_destroy("s", "g").value());
    ASSERT_TRUE(store.xgroup_create("s", "g", StreamId{1, 0}, false).has_value());
    plant("a", {1, 0}, 1);
    plant("b", {1, 0}, 5);
    c.act();
    EXPECT_EQ(owners(), (Owners{{{1, 0}, c.owner}}));
  }
}

TEST_F(PendingOwnerTest, RandomDeliveriesClaimsAndAcknowledgementsKeepOneOwner) {
  std::mt19937 random(20240611);
  // Gives 0 to n - 1. The argument must not be zero, because n - 1 would wrap to the largest
  // value.
  auto below = [&](std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
  };
  const std::vector<std::string> consumers = {"a", "b", "c"};
  std::uint64_t last_ms = 3;
  Owners model;
  auto some_ids = [&] {
    std::vector<StreamId> ids;
    // Yields zero to three ids with milliseconds from 1 to last_ms + 1, so a list can repeat an id
    // or name one just past the end of the log.
    for (std::uint64_t n = below(4); n > 0; --n) ids.push_back(StreamId{1 + below(last_ms + 1), 0});
    return ids;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const std::string& consumer = consumers[below(consumers.size())];
    clock.advance(1ms);
    switch (below(6)) {
      case 0:
        add("s", StreamId{++last_ms, 0});
        break;
      case 1:
        // The model follows the reply: whatever was delivered now belongs to this consumer, even
        // if a forced claim had given it to another.
        for (const auto& [key, entries] : deliver(consumer, 1 + below(3))) {
          for (const StreamEntry& entry : entries) model[entry.id] = consumer;
        }
        break;
      case 2: {
        const std::vector<StreamId> ids = some_ids();
        ClaimOptions options;
        options.force = below(2) == 0;
        store.xclaim("s", "g", consumer, ids, options).value();
        for (const StreamId id : ids) {
          // A pending id moves to the claimer even when its entry was deleted. An id that isn't
          // pending needs both force and an entry in the log; a range from the id to itself tests
          // for that entry.
          const bool in_log = store.xrange("s", id, id, std::nullopt)->size() == 1;
          if (model.contains(id) || (options.force && in_log)) model[id] = consumer;
        }
        break;
      }
      case 3: {
        const StreamId start{below(last_ms + 1), 0};
        const std::uint64_t count = below(3);
        store.xautoclaim("s", "g", consumer, 0, start, count).value();
        std::uint64_t taken = 0;
        // With an idle minimum of zero, each pending id from the start on qualifies, so the model
        // moves the first count of them. A count of 0 moves none.
        for (auto it = model.lower_bound(start); it != model.end() && taken < count; ++it, ++taken)
          it->second = consumer;
        break;
      }
      case 4: {
        const std::vector<StreamId> ids = some_ids();
        std::uint64_t expected = 0;
        // Erasing gives 1 for a held id and 0 for a repeat or an unknown one, the same count XACK
        // must return.
        for (const StreamId id : ids) expected += model.erase(id);
        EXPECT_EQ(store.xack("s", "g", ids).value(), expected);
        break;
      }
      case 5:
        // The model stays as it is, since deleting an entry from the log doesn't end its pending
        // record.
        store.xdel("s", some_ids()).value();
        break;
    }
    // A mismatch stops the test here, because later steps would build on a model that no longer
    // matches.
    ASSERT_EQ(owners(), model);
  }
}

}  // namespace
}  // namespace halyard::store::testing
