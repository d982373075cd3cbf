/*
 * Spawns small coroutines and calls on the scheduler and checks how they end: with a value, a
 * failure, an abort or a timer that is due. The coroutines in between are the tasks under test;
 * the test thread starts them with spawn or run_task, then blocks for the result. Waits of an hour
 * stand for something that must be cut short, so a test that ends at all shows that the abort or
 * the race worked. Where order matters, a test first spins on a flag or on is_finished.
 */
#include "platform/runtime/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/runtime/oneshot.h"
#include "platform/runtime/tests/run_task.h"

namespace platform::runtime {
namespace {

using std::chrono::milliseconds;
using testing::run_task;

Task<int> add(int a, int b) { co_return a + b; }

// Joins a task from inside another by awaiting it. With 2 + 3 the inner task gives 5 and the
// result is 50; a failed join would give -10, which the test tells apart.
Task<int> nested() {
  auto inner = spawn(add(2, 3));
  auto joined = co_await inner.join();
  co_return joined.value_or(-1) * 10;
}

TEST(Scheduler, SpawnedTasksRunOnWorkersAndJoin) {
  EXPECT_GE(worker_count(), 1u);
  EXPECT_FALSE(on_worker_thread());
  EXPECT_EQ(run_task(add(1, 2)), 3);
  EXPECT_EQ(run_task(nested()), 50);
  auto call = spawn_call([] { return on_worker_thread(); });
  EXPECT_EQ(call.block(), true);
}

// Posted work runs once on a worker, with what it holds moved along (a callable that can only
// be moved is accepted).
TEST(Scheduler, PostedWorkRunsOnAWorker) {
  auto [sender, receiver] = make_oneshot<bool>();
  auto held = std::make_unique<OneShotSender<bool>>(std::move(sender));
  post([held = std::move(held)] { held->send(on_worker_thread()); });
  EXPECT_EQ(receiver.block_receive(), std::optional<bool>(true));
}

// Sleeps first, so that the exception is thrown after the task has been suspended and resumed, not
// on its first run. Its text must come back as the message of the join error.
Task<int> fail() {
  co_await sleep_for(milliseconds(1));
  throw std::runtime_error("broken");
}

TEST(Scheduler, FailureAndAbortAreReportedApart) {
  auto failed = spawn(fail()).block();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, JoinError::Kind::kFailed);
  EXPECT_EQ(failed.error().message, "broken");

  auto sleeper = spawn(sleep_for(std::chrono::hours(1)));
  sleeper.abort();
  auto aborted = sleeper.block();
  ASSERT_FALSE(aborted.has_value());
  EXPECT_EQ(aborted.error().kind, JoinError::Kind::kAborted);
  EXPECT_TRUE(sleeper.is_finished());
}

TEST(Scheduler, AbortAfterTheEndKeepsTheResult) {
  auto done = spawn(add(4, 4));
  while (!done.is_finished()) std::this_thread::yield();
  // The task has ended by now, so neither abort, through the handle or through an abort handle,
  // may replace the stored 8.
  done.abort();
  done.abort_handle().abort();
  EXPECT_EQ(done.block(), 8);
}

// Turns 41 into 42, so the test can tell a real wake-up from a channel that was closed: without a
// value it reports -1 + 1 = 0.
Task<void> report_when_woken(OneShotReceiver<int> wake, OneShotSender<int> report) {
  auto value = co_await wake.receive();
  report.send(value.value_or(-1) + 1);
}

TEST(Scheduler, DroppedHandleLetsTheTaskRunOn) {
  auto [wake, woken] = make_oneshot<int>();
  auto [report, reported] = make_oneshot<int>();
  { auto dropped = spawn(report_when_woken(std::move(woken), std::move(report))); }
  // The join handle is gone before this send, so an answer can come only from a task that outlived
  // it.
  wake.send(41);
  EXPECT_EQ(reported.block_receive(), 42);
}

// Holds the join handle by reference, so the caller must keep it alive until this task ends;
// run_task does so by blocking.
Task<void> abort_other_then_wait(AbortHandle other, JoinHandle<void>& joined) {
  other.abort();
  auto result = co_await joined.join();
  EXPECT_FALSE(result.has_value());
}

TEST(Scheduler, AbortHandleWorksFromAnotherTask) {
  auto sleeper = spawn(sleep_for(std::chrono::hours(1)));
  run_task(abort_other_then_wait(sleeper.abort_handle(), sleeper));
}

Task<Clock::time_point> sleep_and_report(Clock::time_point deadline) {
  co_await sleep_until(deadline);
  co_return Clock::now();
}

TEST(Scheduler, SleepUntilNeverWakesEarlyAndPastDeadlinesReturn) {
  const auto deadline = deadline_after(milliseconds(20));
  EXPECT_GE(run_task(sleep_and_report(deadline)), deadline);
  // A deadline at the earliest time point has long passed, so this returns without a wait.
  run_task(sleep_until(Clock::time_point::min()));
}

Task<void> tick_times(Interval& interval, int ticks, std::vector<Clock::time_point>& at) {
  for (int i = 0; i < ticks; ++i) {
    co_await interval.tick();
    at.push_back(Clock::now());
  }
}

TEST(Scheduler, IntervalTicksAtOnceThenEveryPeriod) {
  const auto period = milliseconds(10);
  const auto start = Clock::now();
  Interval interval(period);
  std::vector<Clock::time_point> at;
  run_task(tick_times(interval, 5, at));
  ASSERT_EQ(at.size(), 5u);
  for (std::size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    // Tick 0 may come at once and tick 4 no sooner than 40 ms after start. Because start is read
    // before the interval is made, the lower bound holds; there is no upper bound, since a busy
    // machine may deliver late.
    EXPECT_GE(at[i], start + period * static_cast<int>(i));
  }
}

// Ticks due an hour apart, the first ten hours ago: the eleven that are due come at once, each
// ahead of a minute's wait (one that waited its period would lose), and the next one is not due.
Task<std::vector<std::size_t>> winners_of_ticks_due_long_ago() {
  const auto period = std::chrono::hours(1);
  constexpr int kDue = 11;
  // The first tick is dated ten periods back, so ticks fall due at -10 h, -9 h and so on up to
  // now, which makes eleven. The twelfth lies an hour ahead.
  Interval interval(period, Clock::now() - period * (kDue - 1));
  std::vector<std::size_t> winners;
  for (int i = 0; i < kDue; ++i) {
    auto winner = co_await first_of(interval.tick(), sleep_for(std::chrono::minutes(1)));
    winners.push_back(winner.index());
  }
  // Here the sleep of 1 ms must win, giving index 1.
  auto next = co_await first_of(interval.tick(), sleep_for(milliseconds(1)));
  winners.push_back(next.index());
  co_return winners;
}

TEST(Scheduler, IntervalDeliversMissedTicksAtOnce) {
  const std::vector<std::size_t> due_at_once(11, 0);
  std::vector<std::size_t> expected = due_at_once;
  expected.push_back(1);
  EXPECT_EQ(run_task(winners_of_ticks_due_long_ago()), expected);
}

TEST(Clock, DeadlinesSaturate) {
  // One millisecond below the maximum plus an hour would overflow the clock's range; the sum must
  // stop at the maximum instead. The next check mirrors this at the minimum.
  EXPECT_EQ(saturating_add(Clock::time_point::max() - milliseconds(1), std::chrono::hours(1)),
            Clock::time_point::max());
  EXPECT_EQ(saturating_add(Clock::time_point::min() + milliseconds(1), -std::chrono::hours(1)),
            Clock::time_point::min());
  EXPECT_EQ(deadline_after_millis(UINT64_MAX), kNoDeadline);
  const auto before = Clock::now();
  const auto soon = deadline_after_millis(1000);
  EXPECT_GE(soon, before + milliseconds(1000));
  // The clock is read again after the call, so the deadline is bracketed by both readings however
  // long the call took.
  EXPECT_LE(soon, Clock::now() + milliseconds(1000));
}

// The sum 20 + 22 is ready at once and sits second, so the winner has index 1 and its value is
// read from that alternative.
Task<int> first_finisher() {
  auto winner = co_await first_of(sleep_for(std::chrono::hours(1)), add(20, 22));
  co_return winner.index() == 1 ? std::get<1>(winner) : -1;
}

TEST(Scheduler, FirstOfGivesTheFirstResultAndCancelsTheOther) {
  EXPECT_EQ(run_task(first_finisher()), 42);
}

Task<void> race_two_waits(OneShotReceiver<int> never, std::atomic<bool>& started) {
  // Tells the test that the body is running, so the abort meets a started task and not one still
  // queued.
  started = true;
  co_await first_of(sleep_for(std::chrono::hours(1)), never.receive());
}

TEST(Scheduler, AbortReachesBothSidesOfARace) {
  // The sender is kept in scope on purpose: dropping it would complete the receive and end the
  // race before the abort.
  auto [keep_open, never] = make_oneshot<int>();
  std::atomic<bool> started{false};
  auto racing = spawn(race_two_waits(std::move(never), started));
  while (!started) std::this_thread::yield();
  racing.abort();
  auto result = racing.block();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, JoinError::Kind::kAborted);
}

}  // namespace
}  // namespace platform::runtime
