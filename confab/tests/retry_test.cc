/*
 * Exercises the retry loop, its backoff arithmetic and the context cancellation that can end a
 * wait. The loop tests hand Do an operation that plays back a list of failures and counts its
 * calls, so the count shows whether Do stopped, went on or gave up, and the returned error shows
 * why. Jitter is off in those tests, which makes their waits predictable. The calcDelay tests
 * check waits as plain values without sleeping.
 */
#include "confab/internal/utils/retry/retry.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace confab::internal::utils::retry {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// An operation that fails with `failures` in turn and then succeeds, counting its attempts.
struct ScriptedOperation {
  std::vector<Error> failures;
  int attempts = 0;

  // The returned closure holds a pointer to this object, so the object must outlive the call to
  // Do, and its count can be read afterwards. The post-increment gives the index of the current
  // attempt and also counts the one that succeeds: two failures leave attempts at 3.
  Operation AsOperation() {
    return [this](const context::Context&) -> tl::expected<void, Error> {
      const std::size_t index = static_cast<std::size_t>(attempts++);
      if (index < failures.size()) return tl::unexpected(failures[index]);
      return {};
    };
  }
};

Options Quick(int max_retries) {
  Options options = DefaultOptions;
  options.MaxRetries = max_retries;
  options.InitialDelay = milliseconds(1);
  options.Jitter = false;
  return options;
}

TEST(DefaultOptions, HoldTheSharedSettings) {
  EXPECT_EQ(DefaultOptions.MaxRetries, 3);
  EXPECT_EQ(DefaultOptions.InitialDelay, milliseconds(100));
  EXPECT_EQ(DefaultOptions.MaxDelay, seconds(3));
  EXPECT_EQ(DefaultOptions.Multiplier, 2.0);
  EXPECT_TRUE(DefaultOptions.Jitter);
  EXPECT_FALSE(DefaultOptions.RetryIf);
}

TEST(ApplyDefaults, ReplacesUnusableValuesOnly) {
  Options unusable{5, nanoseconds(0), nanoseconds(-1), 0.5, false, {}};
  unusable.applyDefaults();
  EXPECT_EQ(unusable.MaxRetries, 5);
  EXPECT_EQ(unusable.InitialDelay, milliseconds(100));
  // The fallback bound is 30 s, not the 3 s of DefaultOptions, so options built by hand and
  // options copied from DefaultOptions can differ here.
  EXPECT_EQ(unusable.MaxDelay, seconds(30));
  EXPECT_EQ(unusable.Multiplier, 2.0);
  EXPECT_FALSE(unusable.Jitter);

  Options usable{1, milliseconds(7), seconds(1), 1.5, true, {}};
  usable.applyDefaults();
  EXPECT_EQ(usable.InitialDelay, milliseconds(7));
  EXPECT_EQ(usable.MaxDelay, seconds(1));
  EXPECT_EQ(usable.Multiplier, 1.5);
}

// The wait at index i is the initial delay times the multiplier to the power i, capped at the
// maximum: 1 s with multiplier 10 gives 1 s, then 10 s and 100 s, both cut to 3 s. With 1e300 the
// product fits no 64-bit nanosecond count, so the cap must take effect before the conversion to an
// integer.
TEST(CalcDelay, GrowsByTheMultiplierUpToTheBound) {
  const struct {
    const char* name;
    nanoseconds initial, max;
    double multiplier;
    std::vector<nanoseconds> waits;
  } cases[] = {
      {"bounded", seconds(1), seconds(3), 10, {seconds(1), seconds(3), seconds(3)}},
      {"defaults",
       milliseconds(100),
       seconds(3),
       2,
       {milliseconds(100), milliseconds(200), milliseconds(400), milliseconds(800)}},
      {"beyond every integer", seconds(1), seconds(30), 1e300, {seconds(1), seconds(30)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      EXPECT_EQ(calcDelay(c.initial, c.max, false, static_cast<int>(i), c.multiplier), c.waits[i]);
    }
  }
}

TEST(CalcDelay, JitterSpreadsEachWaitBeforeTheBound) {
  for (int round = 0; round < 200; ++round) {
    for (int index = 0; index < 3; ++index) {
      const nanoseconds base = milliseconds(100) * (1 << index);
      const nanoseconds wait = calcDelay(milliseconds(100), seconds(3), true, index, 2.0);
      // For index 1 the base is 200 ms, so the wait lies from 150 ms up to but not including 250
      // ms.
      EXPECT_GE(wait, base * 3 / 4);
      EXPECT_LT(wait, base * 5 / 4);
    }
    // The unspread wait is 100 s, and even its low end of 75 s exceeds the bound. Spreading after
    // the bound would give values around 3 s instead.
    EXPECT_EQ(calcDelay(seconds(1), seconds(3), true, 2, 10.0), seconds(3))
        << "a bounded wait is exactly the bound";
  }
}

TEST(Do, StopsAtTheFirstSuccess) {
  ScriptedOperation operation{{Error::New("first"), Error::New("second")}};
  EXPECT_TRUE(Do(context::Context::Background(), operation.AsOperation(), Quick(3)));
  EXPECT_EQ(operation.attempts, 3);
}

TEST(Do, GivesUpAfterTheLastRetryWithTheLastFailure) {
  const struct {
    int max_retries;
    int attempts;
  } cases[] = {{0, 1}, {2, 3}, {-1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_retries);
    const Error last = Error::New("last failure");
    ScriptedOperation operation;
    // With 2 retries the script is two fillers, the failure expected back, and one more that an
    // extra attempt would return instead. A negative retry count still makes one attempt, as zero
    // does.
    for (int i = 1; i < c.attempts; ++i) operation.failures.push_back(Error::New("failure"));
    operation.failures.push_back(last);
    operation.failures.push_back(Error::New("never reached"));
    auto result = Do(context::Context::Background(), operation.AsOperation(), Quick(c.max_retries));
    ASSERT_FALSE(result);
    EXPECT_EQ(operation.attempts, c.attempts);
    EXPECT_EQ(result.error().Message(), "last failure");
    const auto* detail = result.error().FindDetail<ErrMaxAttemptsReached>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->Attempts, c.attempts);
    EXPECT_TRUE(Identical(detail->Err, last));
    EXPECT_TRUE(exception::Is(result.error(), last));
  }
}

TEST(Do, AFinalFailurePassesThroughUnchanged) {
  const exception::ConfabError final_failure = exception::ErrTokenExpired.With("expired");
  ScriptedOperation operation{{final_failure}};
  Options options = Quick(3);
  // A false answer from RetryIf ends the loop at once although three retries remain, and no
  // attempts detail is attached.
  options.RetryIf = [](const Error& error) { return error.Code() != 2004; };
  auto result = Do(context::Context::Background(), operation.AsOperation(), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(operation.attempts, 1);
  EXPECT_TRUE(Identical(result.error(), final_failure));
  EXPECT_EQ(result.error().FindDetail<ErrMaxAttemptsReached>(), nullptr);
}

TEST(Do, WaitsBetweenAttempts) {
  ScriptedOperation operation{{Error::New("a"), Error::New("b")}};
  Options options = Quick(3);
  options.InitialDelay = milliseconds(20);
  const auto start = steady_clock::now();
  EXPECT_TRUE(Do(context::Context::Background(), operation.AsOperation(), options));
  // Only a lower limit is checked, as a busy machine may sleep longer. The sum relies on jitter
  // being off, since a spread wait can be shorter than its base.
  EXPECT_GE(steady_clock::now() - start, milliseconds(20 + 40));
}

TEST(Do, ACancelledWaitEndsWithTheContextsError) {
  auto [ctx, canceller] = context::Context::Background().WithCancel();
  ScriptedOperation operation{{Error::New("a"), Error::New("b")}};
  Options options = Quick(3);
  options.InitialDelay = seconds(30);
  std::thread cancel_soon([&] {
    std::this_thread::sleep_for(milliseconds(20));
    canceller.Cancel();
  });
  const auto start = steady_clock::now();
  auto result = Do(ctx, operation.AsOperation(), options);
  // The join precedes the assertions because ASSERT_FALSE returns on failure, and destroying a
  // thread that is still joinable terminates the process.
  cancel_soon.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "operation cancelled");
  EXPECT_EQ(operation.attempts, 1);
  EXPECT_LT(steady_clock::now() - start, seconds(10));
}

TEST(Do, ADeadlineDuringAWaitEndsWithTheDeadlineError) {
  auto [ctx, release] = context::Context::Background().WithTimeout(milliseconds(30));
  ScriptedOperation operation{{Error::New("a"), Error::New("b")}};
  Options options = Quick(3);
  options.InitialDelay = seconds(30);
  const auto start = steady_clock::now();
  auto result = Do(ctx, operation.AsOperation(), options);
  release.Cancel();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "deadline exceeded");
  EXPECT_EQ(operation.attempts, 1);
  EXPECT_LT(steady_clock::now() - start, seconds(10));
}

TEST(Context, CancellationReachesDerivedContextsOnly) {
  const context::Context root = context::Context::Background().WithTraceId("trace-1");
  auto [parent, cancel_parent] = root.WithCancel();
  auto [child, cancel_child] = parent.WithCancel();
  EXPECT_EQ(child.TraceId(), "trace-1");
  cancel_child.Cancel();
  EXPECT_TRUE(child.Err());
  EXPECT_FALSE(parent.Err());
  // Derived before the parent is cancelled, to show that the cancellation reaches children that
  // already exist.
  auto [second_child, unused] = parent.WithCancel();
  cancel_parent.Cancel();
  EXPECT_TRUE(second_child.Err());
  EXPECT_FALSE(root.Err());
  auto [late_child, unused_too] = parent.WithCancel();
  EXPECT_TRUE(late_child.Err()) << "made from a cancelled context";
}

}  // namespace
}  // namespace confab::internal::utils::retry
