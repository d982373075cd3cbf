#include "halyard/src/lib/signal_wait.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/runtime/fork.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {
namespace {

namespace rt = platform::runtime;
using namespace std::chrono_literals;

bool fires_within(rt::WakeSignal& signal, rt::Clock::duration bound) {
  rt::WakeSignal::Waiter waiter = signal.arm();
  return waiter.block_until(rt::deadline_after(bound)) == rt::WakeOutcome::kFired;
}

// The parent's firing task stays behind at the fork; the child's runtime restart starts its own.
TEST(PeriodicSignalTest, KeepsFiringInAForkedChild) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "fork under the address sanitizer";
#endif
  rt::WakeSignal& signal = periodic_signal(10ms);
  ASSERT_TRUE(fires_within(signal, 5s));
  const pid_t pid = fork();
  if (pid == 0) {
    rt::restart_in_child();
    _exit(fires_within(signal, 5s) && fires_within(signal, 5s) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fires_within(signal, 5s));
}

// The attempt that finds nothing fires the signal and aborts its own task, so the firing has
// completed the wait by the time the abort reaches the task: the task gives up without another
// attempt, which would take for nobody.
TEST(WaitOnSignalTest, AnAbortThatComesWithAFiringEndsTheWaitBeforeAnotherAttempt) {
  constexpr int kGaveUp = -1;
  for (const std::optional<std::uint64_t> deadline_ms :
       {std::optional<std::uint64_t>(60'000), std::optional<std::uint64_t>()}) {
    auto store = std::make_shared<store::Store>();
    auto signal = std::make_shared<rt::WakeSignal>();
    std::promise<rt::AbortHandle> own_handle;
    std::shared_future<rt::AbortHandle> handle = own_handle.get_future().share();
    std::atomic<int> attempts{0};
    auto attempt = [&](store::Store&) -> std::optional<int> {
      if (attempts.fetch_add(1) == 0) {
        signal->fire();
        handle.get().abort();
      }
      return std::nullopt;
    };
    rt::JoinHandle<int> task =
        rt::spawn(wait_on_signal<int>(store, signal, deadline_ms, attempt, [] { return kGaveUp; }));
    own_handle.set_value(task.abort_handle());
    const rt::JoinResult<int> ended = task.block();
    ASSERT_TRUE(ended.has_value()) << "the abort threw";
    EXPECT_EQ(*ended, kGaveUp);
    EXPECT_EQ(attempts.load(), 1) << (deadline_ms ? "with a deadline" : "without a deadline");
  }
}

// An abort that reaches a suspended wait, with and without a deadline, ends it as a give-up.
TEST(WaitOnSignalTest, AnAbortOfASuspendedWaitGivesUp) {
  constexpr int kGaveUp = -1;
  for (const std::optional<std::uint64_t> deadline_ms :
       {std::optional<std::uint64_t>(60'000), std::optional<std::uint64_t>()}) {
    SCOPED_TRACE(deadline_ms ? "with a deadline" : "without a deadline");
    auto store = std::make_shared<store::Store>();
    auto signal = std::make_shared<rt::WakeSignal>();
    std::atomic<int> attempts{0};
    auto attempt = [&](store::Store&) -> std::optional<int> {
      attempts.fetch_add(1);
      return std::nullopt;
    };
    rt::JoinHandle<int> task =
        rt::spawn(wait_on_signal<int>(store, signal, deadline_ms, attempt, [] { return kGaveUp; }));
    while (attempts.load() == 0) std::this_thread::yield();
    task.abort();
    const rt::JoinResult<int> ended = task.block();
    ASSERT_TRUE(ended.has_value()) << "the abort threw";
    EXPECT_EQ(*ended, kGaveUp);
  }
}

}  // namespace
}  // namespace halyard::lib
