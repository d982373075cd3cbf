#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "halyard/src/store/clock.h"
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

// The processors this process may run on.
std::vector<int> usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> usable;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) usable.push_back(cpu);
  }
  return usable;
}

void pin_this_thread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
}

// How many of a pass's round ends a caller sees that looks at the map over and over, on a
// processor of its own, while the pass reclaims kRounds rounds of due keys on another. The
// clock stands still, so every round takes its full count of keys.
template <typename Look>
std::ptrdiff_t round_ends_seen(const std::vector<int>& processors, std::size_t rounds, Look look) {
  const std::size_t due = rounds * KeySpace::kSweepRoundLimit;
  ManualClock clock;
  Store store{clock.as_clock()};
  set_many(store, "k", static_cast<int>(due), TimeToLive::seconds(1));
  clock.advance(1s);

  std::atomic<bool> looking{false};
  std::atomic<bool> swept{false};
  std::vector<std::size_t> seen;
  std::thread looker([&] {
    pin_this_thread(processors[1]);
    while (!swept.load()) {
      seen.push_back(look(store));
      looking.store(true);
    }
  });
  std::thread sweeper([&] {
    pin_this_thread(processors[0]);
    while (!looking.load()) std::this_thread::yield();
    EXPECT_EQ(store.expire_sweep(), due);
    swept.store(true);
  });
  sweeper.join();
  looker.join();

  const std::set<std::size_t> sizes(seen.begin(), seen.end());
  return std::count_if(sizes.begin(), sizes.end(),
                       [&](std::size_t size) { return size > 0 && size < due; });
}

// A caller that waits for the key map's lock while a pass reclaims a large batch gets in between
// two rounds: looking at the map each time it gets in, and again at once, it sees the batch shrink
// round by round (a size for each round's end), rather than waiting out the whole pass. The pass
// and the caller run on processors of their own: a woken waiter on the pass's processor may take
// it over at once and get in, which would hide a pass that takes the lock back first. A caller
// that other programs keep off its processor is not waiting meanwhile, and misses round ends
// through no fault of the pass: of a few tries, the best counts.
TEST(ExpiryPassHandOver, ACallerWaitingForTheLockGetsInBetweenRounds) {
  const std::vector<int> processors = usable_processors();
  if (processors.size() < 2) GTEST_SKIP() << "needs two processors";
  struct Caller {
    const char* name;
    std::size_t (*look)(Store&);
  };
  const Caller callers[] = {
      {"a reader",
       [](Store& store) {
         return store.with_key_space_shared([](const KeySpace& data) { return data.size(); });
       }},
      {"a writer",
       [](Store& store) {
         return store.with_key_space([](KeySpace& data) { return data.size(); });
       }},
  };
  constexpr std::size_t kRounds = 64;
  constexpr int kTries = 5;
  static_assert(kRounds <= KeySpace::kSweepRoundsPerPass, "one pass");
  for (const Caller& caller : callers) {
    SCOPED_TRACE(caller.name);
    std::ptrdiff_t best = 0;
    for (int attempt = 0; attempt < kTries && best < static_cast<std::ptrdiff_t>(kRounds / 2);
         ++attempt) {
      best = std::max(best, round_ends_seen(processors, kRounds, caller.look));
    }
    // Every round's end but the last, give or take a caller's moment off the processor; a caller
    // that waits out the pass sees next to none.
    EXPECT_GE(best, static_cast<std::ptrdiff_t>(kRounds / 2));
  }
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
