// The key map's lock hands itself over to a caller that had to wait for it, in either mode: the
// hand-over ends once the caller is in, not when its time runs out. A caller waits awake for a
// hold that names its bound, and sleeps in the lock for any other hold, or once the bound has
// passed.
#include "halyard/src/store/key_map_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

// The state letter of a thread of this process, as the kernel shows it: 'R' while it runs or
// may run, 'S' while it sleeps.
char thread_state(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

// A caller that takes the lock on a thread of its own and gives it back when told to.
class Caller {
 public:
  Caller(KeyMapLock& lock, bool shared)
      : thread_([this, &lock, shared] {
          id_.store(static_cast<pid_t>(::syscall(SYS_gettid)));
          shared ? lock.lock_shared() : lock.lock();
          while (!leave_.load()) std::this_thread::yield();
          shared ? lock.unlock_shared() : lock.unlock();
        }) {
    while (id_.load() == 0) std::this_thread::yield();
  }
  ~Caller() {
    leave_.store(true);
    thread_.join();
  }
  pid_t id() const { return id_.load(); }

 private:
  std::atomic<pid_t> id_{0};
  std::atomic<bool> leave_{false};
  std::thread thread_;
};

TEST(KeyMapLockTest, HandOverWaitsUntilTheWaitingCallerIsIn) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "a reader" : "a writer");
    KeyMapLock lock;
    lock.lock();
    const Caller caller(lock, shared);
    while (!lock.has_waiters()) std::this_thread::yield();
    lock.unlock();
    // The limit is far beyond any wake-up: the hand-over ends because the caller is in.
    lock.hand_over(1h);
    const bool taken = lock.try_lock();
    EXPECT_FALSE(taken) << "the caller holds it";
    if (taken) lock.unlock();
    EXPECT_FALSE(lock.has_waiters());
  }
}

TEST(KeyMapLockTest, ACallerWaitsAwakeWhileABoundedHoldLasts) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "a reader" : "a writer");
    KeyMapLock lock;
    std::optional<KeyMapLock::BoundedHold> hold(std::in_place, lock, 1h);
    const Caller caller(lock, shared);
    while (!lock.has_waiters()) std::this_thread::yield();
    // A sleeping waiter would show 'S' in most of these looks; one that gives up the processor
    // stays runnable throughout.
    int asleep = 0;
    for (int look = 0; look < 200; ++look) {
      asleep += thread_state(caller.id()) != 'R';
      std::this_thread::yield();
    }
    hold.reset();
    while (lock.has_waiters()) std::this_thread::yield();
    EXPECT_EQ(asleep, 0) << "looks of 200 that found the caller not runnable";
    EXPECT_EQ(lock.sleepers(), 0u);
  }
}

TEST(KeyMapLockTest, ACallerSleepsForAnUnboundedHoldAndOnceTheBoundHasPassed) {
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "a bound of zero" : "a plain hold");
    KeyMapLock lock;
    std::optional<KeyMapLock::BoundedHold> hold;
    if (bounded) {
      hold.emplace(lock, 0ns);
      // Past the bound and the waiters' grace beyond it, whenever the caller comes.
      std::this_thread::sleep_for(5ms);
    } else {
      lock.lock();
    }
    const Caller caller(lock, false);
    while (!lock.has_waiters()) std::this_thread::yield();
    if (bounded) {
      hold.reset();
    } else {
      lock.unlock();
    }
    while (lock.has_waiters()) std::this_thread::yield();
    EXPECT_EQ(lock.sleepers(), 1u) << "the caller waited awake";
  }
}

}  // namespace
}  // namespace halyard::store::testing
