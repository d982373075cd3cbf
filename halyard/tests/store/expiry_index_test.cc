// The deadline index against the key map it indexes: random operations of every kind that
// sets, keeps, puts off, brings forward, replaces or removes a deadline, with clock jumps,
// checked after each step against the index's invariant; the active pass checked against the
// set of keys that must survive it; and the surplus of the index kept within its bound.
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

void expect_index_matches_map(const Store& store) {
  store.with_key_space_shared([](const KeySpace& data) { expect_deadline_index_matches(data); });
}

// The keys a pass must leave: every key whose deadline has not passed.
std::set<std::string> unexpired_keys(const Store& store) {
  return store.with_key_space_shared([](const KeySpace& data) {
    std::set<std::string> keys;
    for (const auto& [key, entry] : data.map()) {
      if (!data.is_expired(entry)) keys.insert(key.to_string());
    }
    return keys;
  });
}

std::set<std::string> all_keys(const Store& store) {
  return store.with_key_space_shared([](const KeySpace& data) {
    std::set<std::string> keys;
    for (const auto& [key, entry] : data.map()) keys.insert(key.to_string());
    return keys;
  });
}

TEST(DeadlineIndexModel, RandomOperationsKeepTheIndexInvariant) {
  ManualClock clock;
  Store store{clock.as_clock()};
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto key = [&] { return "k" + std::to_string(pick(40)); };
  const auto keys = [&] {
    std::vector<Bytes> out;
    for (int i = pick(3) + 1; i > 0; --i) out.push_back(Bytes(key()));
    return out;
  };
  const auto ttl = [&]() -> std::optional<TimeToLive> {
    if (pick(3) == 0) return std::nullopt;
    return TimeToLive::milliseconds(static_cast<std::uint64_t>(pick(3000)));
  };

  for (int step = 0; step < 20000; ++step) {
    const int op = pick(17);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    const std::string k = key();
    switch (op) {
      case 0:
      case 1:
        store.set(k, b("v"), ttl(), pick(4) == 0, pick(4) == 0);
        break;
      case 2:
        store.expire(k, static_cast<std::uint64_t>(pick(4)));
        break;
      case 3:
        store.del(keys());
        break;
      case 4:
        (void)store.get(k);
        break;
      case 5:
        store.ttl(k);
        break;
      case 6: {
        const store::FieldAndValue pair{"f", "v"};
        (void)store.hset(k, std::span(&pair, 1));
        break;
      }
      case 7:
        (void)store.rpush(k, list({"a", "b"}));
        break;
      case 8:
        (void)store.lpop(k, static_cast<std::uint64_t>(pick(3)));
        break;
      case 9:
        (void)store.lmove(k, key(), ListEnd::Left, ListEnd::Right);
        break;
      case 10:
        (void)store.try_blpop(keys());
        break;
      case 11:
        (void)store.xadd(k, new_hash_value(), std::nullopt);
        break;
      case 12:
        (void)store.sadd(k, list({"m"}));
        break;
      case 13:
        clock.advance(std::chrono::milliseconds(pick(1500)));
        break;
      case 14: {
        const std::set<std::string> survivors = unexpired_keys(store);
        store.expire_sweep();
        EXPECT_EQ(all_keys(store), survivors);
        break;
      }
      case 15: {
        // A restore: the whole map replaced by one with entries of its own.
        KeySpace::Map restored(0, BytesHash::fresh());
        for (int i = pick(5); i > 0; --i) {
          restored.insert_or_assign(Bytes(key()), Entry::new_string(b("r"), ttl(), clock.now()));
        }
        store.with_key_space([&](KeySpace& data) { data.replace_all(std::move(restored)); });
        break;
      }
      case 16: {
        // A re-time of a live key: later, earlier, or none.
        const std::optional<TimeToLive> to = ttl();
        store.with_key_space([&](KeySpace& data) {
          const auto slot = data.live_slot(k);
          if (slot == data.end()) return;
          data.retime(slot,
                      to ? Deadline::at(saturating_deadline(data.now(), *to)) : Deadline::none());
        });
        break;
      }
    }
    expect_index_matches_map(store);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(DeadlineIndexModel, DeletedAndRetimedKeysLeaveNothingBehind) {
  ManualClock clock;
  Store store{clock.as_clock()};
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 100; ++i) {
      const std::string k = "k" + std::to_string(i);
      store.set(k, b("v"), TimeToLive::seconds(1000000));
      store.expire(k, 2000000);
      if (i % 2 == 0) store.set(k, b("plain"));
    }
    store.del(list({"k1", "k3", "k5"}));
  }
  expect_index_matches_map(store);
  store.with_key_space_shared([](const KeySpace& data) {
    EXPECT_EQ(data.timed_count(), 47u) << "the 50 odd keys, less the three deleted";
  });
  // Past every deadline, the passes take out the surplus with the keys.
  clock.advance(std::chrono::seconds(2000001));
  EXPECT_EQ(store.expire_sweep(), 47u);
  store.with_key_space_shared([](const KeySpace& data) { EXPECT_EQ(data.deadlines().size(), 0u); });
  EXPECT_EQ(raw_size(store), 50u);
}

TEST(DeadlineIndexModel, OnlyAnEarlierDeadlineFilesAnItem) {
  ManualClock clock;
  Store store{clock.as_clock()};
  const auto items = [&] {
    return store.with_key_space_shared(
        [](const KeySpace& data) { return data.deadlines().size(); });
  };
  store.set("k", b("v"), TimeToLive::seconds(10));
  store.set("k", b("v"), TimeToLive::seconds(20));
  store.expire("k", 30);
  EXPECT_EQ(items(), 1u) << "put off twice, still the first item";

  store.expire("k", 25);
  EXPECT_EQ(items(), 2u) << "brought forward from a deadline it was not filed at: one more item";

  clock.advance(10s);
  EXPECT_EQ(store.expire_sweep(), 0u) << "the first item is due, the key is not: filed again";
  EXPECT_EQ(items(), 1u) << "filed again where the other item already was";
  EXPECT_EQ(store.ttl("k"), 15);

  store.expire("k", 5);
  EXPECT_EQ(items(), 1u) << "brought forward from the deadline it was filed at: moved";
  clock.advance(5s);
  EXPECT_EQ(store.expire_sweep(), 1u);
  EXPECT_EQ(raw_size(store), 0u);
  expect_index_matches_map(store);
}

// Keys put off and then deleted leave an item each, far in the future, that no pass reaches
// soon: the filings that follow tidy them away, so the index stays bounded.
TEST(DeadlineIndexModel, SurplusStaysBoundedUnderChurn) {
  ManualClock clock;
  Store store{clock.as_clock()};
  for (int i = 0; i < 12000; ++i) {
    const std::string k = "churn" + std::to_string(i % 7);
    store.set(k, b("v"), TimeToLive::seconds(1000000 + static_cast<std::uint64_t>(i)));
    store.expire(k, 5000000);
    store.del(list({k}));
    if (i % 3 == 0) store.set("kept" + std::to_string(i), b("v"), TimeToLive::seconds(3000000));
    clock.advance(1ms);
    if (i % 1000 == 0) expect_index_matches_map(store);
    if (::testing::Test::HasFailure()) return;
  }
  expect_index_matches_map(store);
  clock.advance(std::chrono::seconds(6000000));
  for (int pass = 0; pass < 3; ++pass) store.expire_sweep();
  store.with_key_space_shared([](const KeySpace& data) { EXPECT_EQ(data.deadlines().size(), 0u); });
  EXPECT_EQ(raw_size(store), 0u);
}

// The tidying that a filing runs while the surplus is high judges items by the deadlines in the
// map, so the item just filed for a key's new or earlier deadline must not be taken for surplus.
TEST(DeadlineIndexModel, TidyingKeepsTheItemOfADeadlineJustGiven) {
  ManualClock clock;
  Store store{clock.as_clock()};
  for (int i = 0; i < 20000; ++i) {
    const std::string k = "s" + std::to_string(i);
    store.set(k, b("v"), TimeToLive::seconds(1000));
    store.expire(k, 2000);
    store.del(list({k}));
  }
  for (int i = 0; i < 200000; ++i) {
    const std::string c = "c" + std::to_string(i);
    const auto seconds = static_cast<std::uint64_t>(1000 + i % 500);
    store.set(c, b("v"), TimeToLive::seconds(seconds));
    store.expire(c, 5000);
    store.del(list({c}));
    if (i % 4 == 0) store.set("t" + std::to_string(i), b("v"), TimeToLive::seconds(seconds));
  }
  expect_index_matches_map(store);
}

}  // namespace
}  // namespace halyard::store::testing
