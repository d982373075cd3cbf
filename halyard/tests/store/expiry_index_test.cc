// The deadline index against the key map it indexes: random operations of every kind that
// sets, keeps, puts off, brings forward, replaces or removes a deadline, with clock jumps,
// checked after each step against the index's invariant; the active pass checked against the
// set of keys that must survive it; and the surplus of the index kept within its bound.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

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

// The operations of the random runs. The removals-only phase of a run uses only those that take
// a key or its deadline away, never one that files a deadline.
enum class Op {
  kSet,
  kExpire,
  kDelete,
  kGet,
  kTtl,
  kHset,
  kRpush,
  kLpop,
  kLmove,
  kBlpop,
  kXadd,
  kSadd,
  kClock,
  kSweep,
  kRestore,
  kRetime,
  kPutOffThenRemove,
  kPutOff,
  kOverwriteWithoutDeadline,
  kDropDeadline,
};

struct RandomRun {
  const char* name;
  int keys;
  // Deadlines are up to 3000 of these milliseconds away; a put-off moves them to 4000 to 7000.
  std::uint64_t scale;
  // Every key is first given a deadline, then a later one.
  bool filled;
  // Steps per phase; the phases alternate, starting with the removals-only one when it is given.
  std::vector<int> phases;
  int check_every;
  std::vector<Op> mixed;
  std::vector<Op> removals;
};

void run_random_operations(const RandomRun& run) {
  ManualClock clock;
  Store store{clock.as_clock()};
  std::mt19937 random(20261216);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto key = [&] { return "k" + std::to_string(pick(run.keys)); };
  const auto keys = [&] {
    std::vector<Bytes> out;
    for (int i = pick(3) + 1; i > 0; --i) out.push_back(Bytes(key()));
    return out;
  };
  const auto ttl = [&]() -> std::optional<TimeToLive> {
    if (pick(3) == 0) return std::nullopt;
    return TimeToLive::milliseconds(static_cast<std::uint64_t>(pick(3000)) * run.scale);
  };
  const auto put_off = [&](const std::string& k) {
    store.expire(k, static_cast<std::uint64_t>(4 + pick(4)) * run.scale);
  };
  // A removal of the key or of its deadline, by each of the ways there are.
  const auto remove = [&](const std::string& k) {
    switch (pick(4)) {
      case 0:
        store.del(list({k}));
        break;
      case 1:
        store.set(k, b("plain"));
        break;
      case 2:
        store.with_key_space([&](KeySpace& data) {
          if (const auto slot = data.live_slot(k); slot != data.end())
            data.retime(slot, Deadline::none());
        });
        break;
      case 3:
        (void)store.lmove(k, "sink", ListEnd::Left, ListEnd::Right);
        break;
    }
  };
  if (run.filled) {
    for (int i = 0; i < run.keys; ++i) {
      const std::string k = "k" + std::to_string(i);
      if (i % 3 == 0) {
        (void)store.rpush(k, list({"a"}));
        store.expire(k, static_cast<std::uint64_t>(1 + pick(3)) * run.scale);
      } else {
        store.set(k, b("v"),
                  TimeToLive::milliseconds(1 + static_cast<std::uint64_t>(pick(3000)) * run.scale));
      }
      put_off(k);
    }
    expect_index_matches_map(store);
  }

  int step = 0;
  for (std::size_t phase = 0; phase < std::max<std::size_t>(run.phases.size(), 1); ++phase) {
    const bool removals_only = !run.removals.empty() && phase % 2 == 0;
    const std::vector<Op>& ops = removals_only ? run.removals : run.mixed;
    const int steps = run.phases.empty() ? 20000 : run.phases[phase];
    for (int n = 0; n < steps; ++n, ++step) {
      const Op op = ops[static_cast<std::size_t>(pick(static_cast<int>(ops.size())))];
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(static_cast<int>(op)));
      const std::string k = key();
      switch (op) {
        case Op::kSet:
          store.set(k, b("v"), ttl(), pick(4) == 0, pick(4) == 0);
          break;
        case Op::kExpire:
          store.expire(k, static_cast<std::uint64_t>(pick(4)));
          break;
        case Op::kDelete:
          store.del(keys());
          break;
        case Op::kGet:
          (void)store.get(k);
          break;
        case Op::kTtl:
          store.ttl(k);
          break;
        case Op::kHset: {
          const store::FieldAndValue pair{"f", "v"};
          (void)store.hset(k, std::span(&pair, 1));
          break;
        }
        case Op::kRpush:
          (void)store.rpush(k, list({"a", "b"}));
          break;
        case Op::kLpop:
          (void)store.lpop(k, static_cast<std::uint64_t>(pick(3)));
          break;
        case Op::kLmove:
          (void)store.lmove(k, key(), ListEnd::Left, ListEnd::Right);
          break;
        case Op::kBlpop:
          (void)store.try_blpop(keys());
          break;
        case Op::kXadd:
          (void)store.xadd(k, new_hash_value(), std::nullopt);
          break;
        case Op::kSadd:
          (void)store.sadd(k, list({"m"}));
          break;
        case Op::kClock:
          clock.advance(std::chrono::milliseconds(pick(1500)));
          break;
        case Op::kSweep: {
          const std::set<std::string> survivors = unexpired_keys(store);
          store.expire_sweep();
          EXPECT_EQ(all_keys(store), survivors);
          break;
        }
        case Op::kRestore: {
          // A restore: the whole map replaced by one with entries of its own.
          KeySpace::Map restored(0, BytesHash::fresh());
          for (int i = pick(5); i > 0; --i) {
            restored.insert_or_assign(Bytes(key()), Entry::new_string(b("r"), ttl(), clock.now()));
          }
          store.with_key_space([&](KeySpace& data) { data.replace_all(std::move(restored)); });
          break;
        }
        case Op::kRetime: {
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
        case Op::kPutOffThenRemove:
          store.set(k, b("v"),
                    TimeToLive::milliseconds(static_cast<std::uint64_t>(pick(3000)) * run.scale));
          put_off(k);
          remove(k);
          break;
        case Op::kPutOff:
          put_off(k);
          break;
        case Op::kOverwriteWithoutDeadline:
          store.set(k, b("plain"));
          break;
        case Op::kDropDeadline:
          remove(k);
          break;
      }
      if (step % run.check_every == 0) expect_index_matches_map(store);
      if (::testing::Test::HasFailure()) return;
    }
  }
  expect_index_matches_map(store);
}

void PrintTo(const RandomRun& run, std::ostream* out) { *out << run.name; }

class RandomOperations : public ::testing::TestWithParam<RandomRun> {};

TEST_P(RandomOperations, KeepTheIndexInvariant) { run_random_operations(GetParam()); }

const std::vector<Op> kEveryOp = {
    Op::kSet,  Op::kSet,   Op::kExpire, Op::kDelete,  Op::kGet,    Op::kTtl,
    Op::kHset, Op::kRpush, Op::kLpop,   Op::kLmove,   Op::kBlpop,  Op::kXadd,
    Op::kSadd, Op::kClock, Op::kSweep,  Op::kRestore, Op::kRetime, Op::kPutOffThenRemove};

INSTANTIATE_TEST_SUITE_P(
    DeadlineIndexModel, RandomOperations,
    ::testing::Values(
        // Few keys, every operation, the index checked after each step.
        RandomRun{"FewKeys", 40, 1, false, {}, 1, kEveryOp, {}},
        // More keys with a deadline than the surplus slack, put off and then taken away with
        // no deadline filed meanwhile, then made anew: the surplus stays within its bound.
        RandomRun{"RemovalsAfterPutOffDeadlines",
                  static_cast<int>(3 * DeadlineIndex::kSurplusSlack),
                  1000,
                  true,
                  {45000, 8000, 25000},
                  2500,
                  {Op::kSet, Op::kSet, Op::kExpire, Op::kDelete, Op::kGet, Op::kHset, Op::kRpush,
                   Op::kLmove, Op::kRetime, Op::kPutOffThenRemove, Op::kPutOff},
                  {Op::kDelete, Op::kDelete, Op::kGet, Op::kLpop, Op::kLmove, Op::kClock,
                   Op::kOverwriteWithoutDeadline, Op::kDropDeadline, Op::kDropDeadline}}),
    [](const auto& info) { return std::string(info.param.name); });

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

// Keys whose deadline was put off keep an item at the earlier deadline. Taken away by each way
// there is, with no deadline filed meanwhile, they leave at most the bounded surplus behind,
// checked as the removals go and when they are all gone.
TEST(DeadlineIndexModel, EveryRemovalOfAPutOffDeadlineKeepsTheSurplusBounded) {
  struct Removal {
    const char* name;
    void (*remove)(Store&, const std::string&);
    // Whether the clock goes past every deadline before the removals.
    bool past_deadlines = false;
  };
  const Removal removals[] = {
      {"delete", [](Store& store, const std::string& k) { store.del(list({k})); }},
      {"overwrite without a deadline",
       [](Store& store, const std::string& k) { store.set(k, b("plain")); }},
      {"deadline dropped",
       [](Store& store, const std::string& k) {
         store.with_key_space([&](KeySpace& data) { data.retime(data.slot(k), Deadline::none()); });
       }},
      {"last element moved away",
       [](Store& store, const std::string& k) {
         (void)store.lmove(k, "sink", ListEnd::Left, ListEnd::Right);
       }},
      {"read after its deadline", [](Store& store, const std::string& k) { (void)store.get(k); },
       true},
  };
  const int count = static_cast<int>(3 * DeadlineIndex::kSurplusSlack);
  for (const Removal& removal : removals) {
    SCOPED_TRACE(removal.name);
    ManualClock clock;
    Store store{clock.as_clock()};
    for (int i = 0; i < count; ++i) {
      const std::string k = "key:" + std::to_string(i);
      (void)store.rpush(k, list({"a"}));
      store.expire(k, 1000);
      store.expire(k, 2000 + static_cast<std::uint64_t>(i));
    }
    if (removal.past_deadlines) clock.advance(std::chrono::seconds(2000 + count));
    for (int i = 0; i < count; ++i) {
      removal.remove(store, "key:" + std::to_string(i));
      if (i % 4096 == 0) expect_index_matches_map(store);
    }
    expect_index_matches_map(store);
    if (::testing::Test::HasFailure()) return;
  }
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
