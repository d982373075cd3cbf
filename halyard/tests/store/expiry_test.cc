#include <chrono>
#include <limits>
#include <string>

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
