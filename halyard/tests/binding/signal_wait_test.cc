#include "halyard/src/lib/signal_wait.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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

}  // namespace
}  // namespace halyard::lib
