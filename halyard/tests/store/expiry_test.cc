#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "halyard/src/store/clock.h"
#include "halyard/src/store/value_release.h"
#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

using ExpirySweepTest = StoreTest;

void set_many(Store& store, const std::string& prefix, int count, std::optional<TimeToLive> ttl) {
  for (int i = 0; i < count; ++i) store.set(prefix + std::to_string(i), b("v"), ttl);
}

TEST_F(ExpirySweepTest, ReclaimsEveryExpiredKeyAmongKeysWithoutDeadline) {
  set_many(store, "plain:", 1000, std::nullopt);
  set_many(store, "short:", 3000, TimeToLive::seconds(1));
  clock.advance(1s);

  EXPECT_EQ(store.expire_sweep(), 3000u) << "keys without deadline are never looked at";
  EXPECT_EQ(store.expire_sweep(), 0u);
  EXPECT_EQ(raw_size(store), 1000u);
}

TEST_F(ExpirySweepTest, LeavesLiveKeysWithDeadlineInPlace) {
  set_many(store, "long:", 5, TimeToLive::seconds(100));
  set_many(store, "short:", 5, TimeToLive::seconds(1));
  clock.advance(1s);

  EXPECT_EQ(store.expire_sweep(), 5u);
  EXPECT_EQ(raw_size(store), 5u);
  EXPECT_EQ(store.exists(list({"long:0", "long:4"})), 2u);
}

TEST_F(ExpirySweepTest, AnExpiredKeyAmongLiveDeadlinesIsReclaimed) {
  set_many(store, "k", 21, TimeToLive::seconds(100));
  store.expire("k20", 0);

  EXPECT_EQ(store.expire_sweep(), 1u);
  EXPECT_EQ(raw_size(store), 20u);
  EXPECT_EQ(store.exists(list({"k20"})), 0u);
}

TEST_F(ExpirySweepTest, APassStopsAfterItsRoundsAndTheNextGoesOn) {
  constexpr std::size_t kPerPass = KeySpace::kSweepRoundLimit * KeySpace::kSweepRoundsPerPass;
  set_many(store, "k", static_cast<int>(kPerPass + 10), TimeToLive::seconds(1));
  clock.advance(1s);

  EXPECT_EQ(store.expire_sweep(), kPerPass);
  EXPECT_EQ(store.expire_sweep(), 10u);
  EXPECT_EQ(raw_size(store), 0u);
}

// Drives one expiry pass whose rounds or shrink steps number `count` (kStage ones), and checks
// the hand-over between them: at the end of each but the last, while the pass holds the lock, a
// caller starts to wait for it and is counted among the waiters; at the end of the next one, the
// caller has been in, and got in after the earlier one ended. The pass's wait for waiters has no
// limit that a wake-up could reach, so only the hand-over itself decides, however busy the
// machine.
class HandOverProbe {
 public:
  HandOverProbe(Store& store, Store::PassStage stage, bool shared, int count)
      : store_(store), stage_(stage), shared_(shared), count_(count) {
    store_.observe_pass({[this](Store::PassStage stage, const KeySpace&, const KeyMapLock& lock) {
                           if (stage == stage_) at_end(lock);
                         },
                         std::chrono::hours(1)});
  }
  ~HandOverProbe() {
    if (caller_.joinable()) caller_.join();
    store_.observe_pass({});
  }
  int ends() const { return ends_; }

 private:
  // Runs under the key map's write lock.
  void at_end(const KeyMapLock& lock) {
    ++ends_;
    if (caller_.joinable()) {
      // The caller recorded, under the lock, how many ends it had seen when it got in.
      EXPECT_EQ(got_in_after_, ends_ - 1) << "the caller waited out the stage that just ended";
      // A caller still waiting is joined once the pass is over, not here under the lock.
      if (got_in_after_ < 0) return;
      caller_.join();
    }
    if (ends_ == count_) return;
    got_in_after_ = -1;
    caller_ = std::thread([this] {
      const auto record = [this](const KeySpace&) {
        got_in_after_ = ends_;
        return 0;
      };
      if (shared_) {
        store_.with_key_space_shared(record);
      } else {
        store_.with_key_space(record);
      }
    });
    // The caller has found the lock taken and counts as waiting; what it sees is not timed.
    while (!lock.has_waiters()) std::this_thread::yield();
  }

  Store& store_;
  const Store::PassStage stage_;
  const bool shared_;
  const int count_;
  int ends_ = 0;           // under the lock
  int got_in_after_ = -1;  // under the lock
  std::thread caller_;
};

struct HandOverCase {
  const char* name;
  bool shared;
};

void PrintTo(const HandOverCase& c, std::ostream* out) { *out << c.name; }

class ExpiryPassHandOver : public ::testing::TestWithParam<HandOverCase> {};

// The rounds of a pass that reclaims a large batch: the clock stands still, so each round takes
// its full count of keys.
TEST_P(ExpiryPassHandOver, AWaitingCallerGetsInBetweenTwoRounds) {
  constexpr int kRounds = 6;
  static_assert(kRounds <= static_cast<int>(KeySpace::kSweepRoundsPerPass), "one pass");
  ManualClock clock;
  Store store{clock.as_clock()};
  set_many(store, "k", kRounds * static_cast<int>(KeySpace::kSweepRoundLimit),
           TimeToLive::seconds(1));
  clock.advance(1s);
  {
    HandOverProbe probe(store, Store::PassStage::kRound, GetParam().shared, kRounds);
    store.expire_sweep();
    EXPECT_EQ(probe.ends(), kRounds);
  }
  EXPECT_EQ(raw_size(store), 0u);
}

// The steps of the key map's move into a smaller table after mass deletes: on a clock that
// stands still, each step moves its full count of entries.
TEST_P(ExpiryPassHandOver, AWaitingCallerGetsInBetweenTwoShrinkSteps) {
  constexpr int kSteps = 4;
  static_assert(kSteps <= static_cast<int>(KeySpace::kShrinkStepsPerPass), "one pass");
  constexpr int kLeft = kSteps * static_cast<int>(KeySpace::kShrinkStep);
  ManualClock clock;
  Store store{clock.as_clock()};
  set_many(store, "k", 4 * kLeft, std::nullopt);
  for (int i = kLeft; i < 4 * kLeft; ++i) store.del(list({"k" + std::to_string(i)}));
  {
    HandOverProbe probe(store, Store::PassStage::kShrinkStep, GetParam().shared, kSteps);
    store.expire_sweep();
    EXPECT_EQ(probe.ends(), kSteps);
  }
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kLeft));
  EXPECT_FALSE(
      store.with_key_space_shared([](const KeySpace& data) { return data.map().moving(); }));
}

INSTANTIATE_TEST_SUITE_P(Callers, ExpiryPassHandOver,
                         ::testing::Values(HandOverCase{"AReader", true},
                                           HandOverCase{"AWriter", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A round frees none of the values it drops, under the lock as it is: it gives them to its
// caller, which frees them once it has given the lock back. Freeing a value of many elements
// costs a cache miss or more per element, which no count of keys bounds.
TEST_F(ExpirySweepTest, ARoundGivesTheValuesItDropsToItsCaller) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("f" + std::to_string(i));
  std::vector<FieldAndValue> fields;
  for (const std::string& name : names) fields.emplace_back(name, "v");
  for (int i = 0; i < 3; ++i) {
    const std::string key = "h" + std::to_string(i);
    ASSERT_TRUE(store.hset(key, fields).has_value());
    store.expire(key, 1);
  }
  store.set("s", b("text"), TimeToLive::seconds(1));
  clock.advance(1s);

  KeySpace::RoundDrops dropped;
  const KeySpace::SweepRound round = store.with_key_space([&](KeySpace& data) {
    return data.expire_round(KeySpace::kSweepRoundLimit, std::chrono::hours(1), dropped);
  });
  EXPECT_EQ(round.removed, 4u);
  EXPECT_EQ(raw_size(store), 0u);
  ASSERT_EQ(dropped.values.size(), 4u);
  std::size_t hashes = 0;
  for (const ValueData& value : dropped.values) {
    if (value.kind() != ValueKind::Hash) continue;
    ++hashes;
    EXPECT_EQ(element_count(value), 100u) << "still whole: nothing of it was freed";
  }
  EXPECT_EQ(hashes, 3u);
}

// The expiry of many hashes of a thousand fields leaves the system allocator a few blocks per
// hash to take back, not its fields' millions: their strings lived in the hashes' slabs, which go
// back whole, so the allocator's lists of freed small blocks do not grow by a block per string.
// The hashes are made on a thread of their own, as callers make them while the pass runs on
// another.
TEST_F(ExpirySweepTest, AnExpiryOfManyLargeHashesLeavesNoPileOfFreedSmallBlocks) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the count of freed small blocks is the system allocator's own";
#else
  constexpr int kHashes = 500;
  std::vector<FieldAndValue> fields;
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("f" + std::to_string(i));
  for (const std::string& name : names) fields.emplace_back(name, "v");
  std::thread maker([&] {
    for (int i = 0; i < kHashes; ++i) {
      const std::string key = "h" + std::to_string(i);
      EXPECT_TRUE(store.hset(key, fields).has_value());
      store.expire(key, 1);
    }
  });
  maker.join();
  clock.advance(1s);
  const std::size_t before = mallinfo2().smblks;
  while (store.expire_sweep() > 0) {
  }
  ASSERT_EQ(raw_size(store), 0u);

  const std::size_t after = mallinfo2().smblks;
  EXPECT_LT(after > before ? after - before : 0, std::size_t{kHashes} * 10)
      << "the hashes' strings came back as small blocks";
#endif
}

// A shrink step ends when its time is up, whatever its count allows: on a clock that moves on
// a millisecond at each reading, a step moves one batch of entries and leaves the rest.
TEST(ShrinkStepTime, AStepStopsWhenItsTimeIsUp) {
  auto now = std::make_shared<Instant>(std::chrono::hours(1));
  Store store{[now] { return *now += 1ms; }};
  constexpr int kLeft = 3 * static_cast<int>(KeySpace::kShrinkStep);
  set_many(store, "k", 4 * kLeft, std::nullopt);
  for (int i = kLeft; i < 4 * kLeft; ++i) store.del(list({"k" + std::to_string(i)}));
  std::size_t moved = 0;
  int steps = 0;
  for (bool more = true; more; ++steps) {
    ASSERT_LT(steps, kLeft) << "every step moves something";
    store.with_key_space([&](KeySpace& data) {
      KeyMap::Table fresh = data.map().new_table();
      const KeyMap::ShrinkStep step =
          data.shrink_step(KeySpace::kShrinkStep, KeySpace::kShrinkStepTime, fresh);
      EXPECT_GT(step.moved, 0u);
      EXPECT_LT(step.moved, KeySpace::kShrinkStep) << "the time bound ended the step";
      moved += step.moved;
      more = step.more;
    });
  }
  EXPECT_EQ(moved, static_cast<std::size_t>(kLeft));
  for (int i = 0; i < kLeft; i += 101) EXPECT_TRUE(store.get("k" + std::to_string(i)).value());
}

TEST_F(ExpirySweepTest, KeysExpireInDeadlineOrder) {
  store.set("late", b("v"), TimeToLive::seconds(3));
  store.set("early", b("v"), TimeToLive::seconds(1));
  store.set("middle", b("v"), TimeToLive::seconds(2));
  clock.advance(2s);

  EXPECT_EQ(store.expire_sweep(), 2u);
  EXPECT_EQ(texts(store.keys("*")), std::vector<std::string>{"late"});
}

struct DeadlineCase {
  const char* name;
  Instant::rep now;
  TimeToLive ttl;
  Instant::rep expected;
};

void PrintTo(const DeadlineCase& c, std::ostream* out) { *out << c.name; }

class SaturatingDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

constexpr auto kMaxTicks = std::numeric_limits<Instant::rep>::max();
constexpr auto kMinTicks = std::numeric_limits<Instant::rep>::min();
constexpr auto kMaxU64 = std::numeric_limits<std::uint64_t>::max();

TEST_P(SaturatingDeadlineTest, AddsOrHoldsTheFurthestInstant) {
  const DeadlineCase& c = GetParam();
  const Instant deadline = saturating_deadline(Instant(Instant::duration(c.now)), c.ttl);
  EXPECT_EQ(deadline.time_since_epoch().count(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaturatingDeadlineTest,
    ::testing::Values(
        DeadlineCase{"plain", 1000, TimeToLive::from_parts(2, 5), 2000001005},
        DeadlineCase{"milliseconds", 0, TimeToLive::milliseconds(1500), 1500000000},
        DeadlineCase{"zero", 42, TimeToLive::seconds(0), 42},
        DeadlineCase{"max_seconds", 0, TimeToLive::seconds(kMaxU64), kMaxTicks},
        DeadlineCase{"just_fits", kMaxTicks - 1000000001, TimeToLive::from_parts(1, 1), kMaxTicks},
        DeadlineCase{"one_past", kMaxTicks - 1000000001, TimeToLive::from_parts(1, 2), kMaxTicks},
        DeadlineCase{"near_end", kMaxTicks - 5, TimeToLive::seconds(1), kMaxTicks},
        DeadlineCase{"negative_clock", kMinTicks, TimeToLive::seconds(kMaxU64), kMaxTicks},
        DeadlineCase{"negative_clock_small", -10, TimeToLive::from_parts(0, 20), 10},
        DeadlineCase{"nanos_carry", 0, TimeToLive::from_parts(kMaxU64, 5000000000), kMaxTicks}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeadlineTest, NoneIsDistinctFromEveryInstant) {
  EXPECT_FALSE(Deadline::none().is_set());
  EXPECT_FALSE(Deadline::none().has_passed(Instant::max()));
  EXPECT_TRUE(Deadline::at(Instant::min()).is_set());
  EXPECT_TRUE(Deadline::at(Instant::min()).has_passed(Instant::min() + 1ns));
  EXPECT_FALSE(Deadline::at(Instant::max()).has_passed(Instant::max() - 1ns));
  EXPECT_TRUE(Deadline::at(Instant::max()).has_passed(Instant::max()));
}

}  // namespace
}  // namespace halyard::store::testing
