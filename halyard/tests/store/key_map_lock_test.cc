// The key map's lock hands itself over to a caller that had to wait for it, in either mode: the
// hand-over ends once the caller is in, not when its time runs out.
#include "halyard/src/store/key_map_lock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

TEST(KeyMapLockTest, HandOverWaitsUntilTheWaitingCallerIsIn) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "a reader" : "a writer");
    KeyMapLock lock;
    lock.lock();
    std::atomic<bool> leave{false};
    std::thread caller([&] {
      shared ? lock.lock_shared() : lock.lock();
      while (!leave.load()) std::this_thread::yield();
      shared ? lock.unlock_shared() : lock.unlock();
    });
    while (!lock.has_waiters()) std::this_thread::yield();
    lock.unlock();
    // The limit is far beyond any wake-up: the hand-over ends because the caller is in.
    lock.hand_over(1h);
    const bool taken = lock.try_lock();
    EXPECT_FALSE(taken) << "the caller holds it";
    if (taken) lock.unlock();
    EXPECT_FALSE(lock.has_waiters());
    leave.store(true);
    caller.join();
  }
}

}  // namespace
}  // namespace halyard::store::testing
