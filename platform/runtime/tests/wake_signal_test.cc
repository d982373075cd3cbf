/*
 * Arms waiters on a signal, fires it and checks which waits end and how: fired, timed out or
 * aborted. A waiter catches a firing from the moment it is armed, even before it waits, so the
 * tasks here arm first, then raise an atomic counter or flag, and the test spins on that before it
 * fires or aborts. Larger groups of waits exercise both ways a firing resumes tasks, by its own
 * posts and in shares on the workers. The later tests cover plain threads, a signal that is
 * destroyed early and a wait on two signals.
 */
#include "platform/runtime/wake_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/scheduler.h"
#include "platform/runtime/tests/run_task.h"

namespace platform::runtime {
namespace {

using std::chrono::milliseconds;
using testing::run_task;

TEST(WakeSignal, FiringReachesOnlyWaitersArmedAtThatMoment) {
  WakeSignal signal;
  signal.fire();
  auto early = signal.arm();
  EXPECT_FALSE(early.fired()) << "a firing before arming must be lost";
  signal.fire();
  auto late = signal.arm();
  EXPECT_TRUE(early.fired());
  EXPECT_FALSE(late.fired()) << "the signal must keep no permit";
}

TEST(WakeSignal, ARearmedWaiterIsCaughtByTheNextFiringOnly) {
  WakeSignal signal;
  auto waiter = signal.arm();
  waiter.rearm();
  EXPECT_FALSE(waiter.fired()) << "an armed waiter stays armed";
  signal.fire();
  EXPECT_TRUE(waiter.fired());
  waiter.rearm();
  EXPECT_FALSE(waiter.fired()) << "the firing before the rearm is not kept";
  signal.fire();
  // The firing came before the wait, so the waiter's fired flag ends the wait at once and the hour
  // is never spent.
  EXPECT_EQ(run_task(waiter.wait_until(deadline_after(std::chrono::hours(1)))),
            WakeOutcome::kFired);
  signal.fire();  // reaches nobody: the waiter fired already and is no longer armed
  waiter.rearm();
  EXPECT_EQ(run_task(waiter.wait_until(deadline_after(milliseconds(1)))), WakeOutcome::kTimedOut);
}

// The firing finds an armed waiter with no suspended task and can only mark it as fired. The wait
// that starts later reads this mark before it parks, so it does not sleep through the hour.
TEST(WakeSignal, FiringBetweenArmAndWaitIsNotLost) {
  WakeSignal signal;
  auto waiter = signal.arm();
  signal.fire();
  EXPECT_EQ(run_task(waiter.wait_until(deadline_after(std::chrono::hours(1)))),
            WakeOutcome::kFired);
}

// Waits three times on one waiter without re-arming it. The first wait runs out after 5 ms and the
// second has a deadline that has passed already; both leave the waiter armed. The firing then
// marks it, and the third wait gives kFired although its deadline has passed too, because the mark
// is looked at before the deadline.
Task<WakeOutcome> time_out_then_fire(WakeSignal& signal) {
  auto waiter = signal.arm();
  const auto first = co_await waiter.wait_until(deadline_after(milliseconds(5)));
  EXPECT_EQ(first, WakeOutcome::kTimedOut);
  EXPECT_EQ(co_await waiter.wait_until(Clock::now()), WakeOutcome::kTimedOut);
  signal.fire();
  co_return co_await waiter.wait_until(Clock::now());
}

TEST(WakeSignal, TimedOutWaiterStaysArmedAndFiredWinsOverPassedDeadline) {
  WakeSignal signal;
  EXPECT_EQ(run_task(time_out_then_fire(signal)), WakeOutcome::kFired);
}

Task<WakeOutcome> arm_count_and_wait(WakeSignal& signal, std::atomic<int>& armed,
                                     OnAbort on_abort = OnAbort::kThrow) {
  auto waiter = signal.arm();
  // Counted after arming: once the test sees the count, a firing reaches this waiter whether or
  // not the wait below has suspended yet.
  armed.fetch_add(1);
  co_return co_await waiter.wait_until(deadline_after(std::chrono::minutes(5)), on_abort);
}

TEST(WakeSignal, ManyBlockedWaitersShareFewWorkers) {
  constexpr int kWaiters = 2000;
  // With fewer workers than waiters, the count can reach 2000 only if a waiting task gives its
  // worker back. Waits that held their threads would leave the later tasks unstarted and the spin
  // below without end.
  ASSERT_LT(worker_count(), static_cast<std::size_t>(kWaiters));
  WakeSignal signal;
  std::atomic<int> armed{0};
  std::vector<JoinHandle<WakeOutcome>> waiters;
  for (int i = 0; i < kWaiters; ++i) waiters.push_back(spawn(arm_count_and_wait(signal, armed)));
  while (armed.load() < kWaiters) std::this_thread::yield();
  signal.fire();
  for (auto& waiter : waiters) {
    auto outcome = waiter.block();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, WakeOutcome::kFired);
  }
}

// Waits for two firings on one waiter, re-armed between them, as the blocking calls' wait loop
// does, and counts each wake-up.
Task<WakeOutcome> wait_twice(WakeSignal& signal, std::atomic<int>& armed, std::atomic<int>& woken) {
  auto waiter = signal.arm();
  armed.fetch_add(1);
  co_await waiter.wait();
  woken.fetch_add(1);
  waiter.rearm();
  // The second arming is counted after both the wake-up count and the rearm. When the test sees 2
  // * waits, each task has therefore recorded its first wake-up and is ready to catch the second
  // firing.
  armed.fetch_add(1);
  const WakeOutcome second = co_await waiter.wait_until(deadline_after(std::chrono::minutes(5)));
  woken.fetch_add(1);
  co_return second;
}

// A firing completes its few waits itself and hands many to the workers in shares: every wait
// is resumed once, whatever their number, on both sides of the bound and past a share per
// worker.
TEST(WakeSignal, EveryWaitIsResumedOncePerFiringWhateverTheirNumber) {
  // Up to 8 suspended waits are posted by the firing itself. Given enough workers, 9 are split
  // into two shares of 5 and 4, and 17 into three of 6, 6 and 5. With 8 * workers + 1 the number
  // of shares is capped at the worker count, so a share holds up to 9.
  for (const int waits : {1, 8, 9, 17, 8 * static_cast<int>(worker_count()) + 1, 1000}) {
    SCOPED_TRACE(waits);
    WakeSignal signal;
    std::atomic<int> armed{0};
    std::atomic<int> woken{0};
    std::vector<JoinHandle<WakeOutcome>> waiters;
    for (int i = 0; i < waits; ++i) waiters.push_back(spawn(wait_twice(signal, armed, woken)));
    while (armed.load() < waits) std::this_thread::yield();
    signal.fire();
    while (armed.load() < 2 * waits) std::this_thread::yield();
    // Exactly one wake-up per task: the second firing has not happened yet, so a higher number
    // would mean that a wait was resumed twice.
    EXPECT_EQ(woken.load(), waits);
    signal.fire();
    for (auto& waiter : waiters) {
      auto outcome = waiter.block();
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(*outcome, WakeOutcome::kFired);
    }
    EXPECT_EQ(woken.load(), 2 * waits);
  }
}

// Waits for one firing and counts it; the first of the firing's waits to resume then blocks its
// worker, as a wait for a lock held elsewhere does, until every other wait has resumed. The
// bound only keeps a fault from hanging the test; it gives whether all resumed.
Task<bool> wait_then_block_first(WakeSignal& signal, std::atomic<int>& resumed,
                                 std::atomic<bool>& blocker_taken, int waits) {
  auto waiter = signal.arm();
  co_await waiter.wait();
  resumed.fetch_add(1);
  // The exchange gives false to a single task, which becomes the blocker; the others see true and
  // end here, after they have been counted.
  if (blocker_taken.exchange(true)) co_return true;
  // Must come before the loop: the waits behind this one in the share are resumed by the same
  // worker, which would not get to them until this task let go. Handing them on posts them for
  // another worker to take.
  hand_on_fired_waits();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (resumed.load() < waits && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  co_return resumed.load() == waits;
}

// Nine waits make two shares of a firing; the first wait resumed is the first of its share, which
// holds more: handed on, they resume while it blocks its worker.
TEST(WakeSignal, AWaitThatBlocksItsWorkerHandsOnTheRestOfItsShare) {
  if (worker_count() < 2) GTEST_SKIP() << "the handed-on waits need a second worker";
  constexpr int kWaits = 9;
  WakeSignal signal;
  std::atomic<int> resumed{0};
  std::atomic<bool> blocker_taken{false};
  std::vector<JoinHandle<bool>> waiters;
  for (int i = 0; i < kWaits; ++i) {
    waiters.push_back(spawn(wait_then_block_first(signal, resumed, blocker_taken, kWaits)));
  }
  while (signal.suspended_waits() < kWaits) std::this_thread::yield();
  // The spin above counts suspended waits, not armed ones. A waiter that is armed but not yet
  // parked would be marked as fired without joining the batch, and with 8 or fewer parked waits
  // the firing would make no shares at all.
  signal.fire();
  for (auto& waiter : waiters) {
    auto all_resumed = waiter.block();
    ASSERT_TRUE(all_resumed.has_value());
    EXPECT_TRUE(*all_resumed);
  }
  EXPECT_EQ(resumed.load(), kWaits);
}

// Takes the lock right after waking, while the firing thread may still hold it. The result tells
// whether the task was resumed on a worker.
Task<bool> wait_then_lock(WakeSignal& signal, std::mutex& lock, std::atomic<bool>& armed) {
  auto waiter = signal.arm();
  armed = true;
  co_await waiter.wait();
  std::scoped_lock held(lock);
  co_return on_worker_thread();
}

TEST(WakeSignal, FireUnderCallersLockResumesWaiterElsewhere) {
  WakeSignal signal;
  std::mutex lock;
  std::atomic<bool> armed{false};
  auto waiter = spawn(wait_then_lock(signal, lock, armed));
  while (!armed) std::this_thread::yield();
  {
    std::scoped_lock held(lock);
    // Fired with the lock held: if fire ran the waiting task inside this call, the task would try
    // to lock a mutex that its own thread already holds. The resumption has to be posted, so that
    // the task at most waits until this scope ends.
    signal.fire();
  }
  auto resumed_on_worker = waiter.block();
  ASSERT_TRUE(resumed_on_worker.has_value());
  EXPECT_TRUE(*resumed_on_worker);
}

// An aborted wait either threw, ending its task as aborted, or gave `aborted` as its outcome.
template <typename T>
void expect_aborted(const JoinResult<T>& ended, OnAbort on_abort, T aborted) {
  // The assertions below leave this helper early when they fail, which they may do only in a
  // function returning void; the calling test goes on.
  if (on_abort == OnAbort::kThrow) {
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().kind, JoinError::Kind::kAborted);
  } else {
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, aborted);
  }
}

TEST(WakeSignal, AbortEndsASuspendedWait) {
  for (const OnAbort on_abort : {OnAbort::kThrow, OnAbort::kGiveOutcome}) {
    SCOPED_TRACE(on_abort == OnAbort::kThrow ? "throwing" : "giving an outcome");
    WakeSignal signal;
    std::atomic<int> armed{0};
    auto waiter = spawn(arm_count_and_wait(signal, armed, on_abort));
    while (armed.load() == 0) std::this_thread::yield();
    waiter.abort();
    expect_aborted(waiter.block(), on_abort, WakeOutcome::kAborted);
    // Armed after the aborted wait has ended, so this firing shows that the list of waiters is
    // still intact.
    auto after = signal.arm();
    signal.fire();
    EXPECT_TRUE(after.fired()) << "the signal must stay usable after an aborted wait";
  }
}

TEST(WakeSignal, PlainThreadBlocksUntilFiredOrDeadline) {
  WakeSignal signal;
  auto unfired = signal.arm();
  // The time-out leaves this waiter on the signal's list, where the firing further down must still
  // find it.
  EXPECT_EQ(unfired.block_until(deadline_after(milliseconds(5))), WakeOutcome::kTimedOut);

  auto waiter = signal.arm();
  std::thread firer([&] { signal.fire(); });
  // The thread may fire before or after this call starts. Both orders end it, since the fired flag
  // is checked under the lock before the thread sleeps and again on each wake-up.
  EXPECT_EQ(waiter.block_until(kNoDeadline), WakeOutcome::kFired);
  firer.join();
  EXPECT_TRUE(unfired.fired()) << "a timed-out waiter stays armed";
}

// The waiter shares ownership of the signal's state, so waiting on it and destroying it later both
// remain valid once the signal is gone. Nobody is left to fire it, which leaves the deadline to
// end the wait.
TEST(WakeSignal, WaiterOutlivesItsSignal) {
  std::optional<WakeSignal::Waiter> waiter;
  {
    WakeSignal signal;
    waiter.emplace(signal.arm());
  }
  EXPECT_EQ(run_task(waiter->wait_until(deadline_after(milliseconds(5)))), WakeOutcome::kTimedOut);
}

// Arms one waiter on each signal, counts the arming, then waits for either; `fire_first` and
// `fire_second` fire before the wait starts.
Task<std::size_t> either_of(WakeSignal& first, WakeSignal& second, bool fire_first,
                            bool fire_second, std::atomic<int>& armed,
                            OnAbort on_abort = OnAbort::kThrow) {
  auto a = first.arm();
  auto b = second.arm();
  if (fire_first) first.fire();
  if (fire_second) second.fire();
  // Counted after the early firings, so a firing made by the test comes later than those.
  armed.fetch_add(1);
  co_return co_await wait_for_either(a, b, on_abort);
}

TEST(WakeSignal, WaitForEitherTellsWhichFired) {
  struct Case {
    const char* name;
    bool fire_first_before;
    bool fire_second_before;
    int fire_later;  // 0 none, 1 first, 2 second
    std::size_t expected;
  };
  const Case cases[] = {
      {"first fires while waiting", false, false, 1, 0},
      {"second fires while waiting", false, false, 2, 1},
      {"first had fired", true, false, 0, 0},
      {"second had fired", false, true, 0, 1},
      {"both had fired", true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WakeSignal first;
    WakeSignal second;
    std::atomic<int> armed{0};
    auto waiter = spawn(either_of(first, second, c.fire_first_before, c.fire_second_before, armed));
    while (armed.load() == 0) std::this_thread::yield();
    // Cases with an early firing leave this at 0, so their wait must end by what was recorded
    // before it started. When both had fired, the first signal wins because its inner wait is
    // started first and its completion is queued first on the task's serial executor.
    if (c.fire_later == 1) first.fire();
    if (c.fire_later == 2) second.fire();
    auto which = waiter.block();
    ASSERT_TRUE(which.has_value());
    EXPECT_EQ(*which, c.expected);
  }
}

// After the first signal wins, the second waiter, never fired, is waited on again alone.
Task<WakeOutcome> either_then_the_other(WakeSignal& first, WakeSignal& second,
                                        std::atomic<int>& armed) {
  auto a = first.arm();
  auto b = second.arm();
  first.fire();
  // The inner wait on b can still be parked when this returns. The next wait on b replaces it in
  // the waiter's node, so the second firing resumes the new wait and not the finished one.
  const std::size_t which = co_await wait_for_either(a, b);
  EXPECT_EQ(which, 0u);
  armed.fetch_add(1);
  co_return co_await b.wait_until(deadline_after(std::chrono::minutes(5)));
}

TEST(WakeSignal, TheWaiterThatDidNotFireCanBeWaitedOnAgain) {
  WakeSignal first;
  WakeSignal second;
  std::atomic<int> armed{0};
  auto waiter = spawn(either_then_the_other(first, second, armed));
  while (armed.load() == 0) std::this_thread::yield();
  second.fire();
  auto outcome = waiter.block();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, WakeOutcome::kFired);
}

TEST(WakeSignal, AbortEndsAWaitForEither) {
  for (const OnAbort on_abort : {OnAbort::kThrow, OnAbort::kGiveOutcome}) {
    SCOPED_TRACE(on_abort == OnAbort::kThrow ? "throwing" : "giving an outcome");
    WakeSignal first;
    WakeSignal second;
    std::atomic<int> armed{0};
    auto waiter = spawn(either_of(first, second, false, false, armed, on_abort));
    while (armed.load() == 0) std::this_thread::yield();
    waiter.abort();
    expect_aborted(waiter.block(), on_abort, kEitherAborted);
    // The wait is over by now. An inner wait that was still parked would find its shared handler
    // already taken and do nothing, so neither firing may complete the wait a second time.
    first.fire();
    second.fire();
  }
}

}  // namespace
}  // namespace platform::runtime
