#include "halyard/src/store/key_map_lock.h"

#include <thread>

namespace halyard::store {

void KeyMapLock::hand_over(std::chrono::nanoseconds limit) const {
  const std::uint64_t waiting = arrived_.load(std::memory_order_relaxed);
  if (admitted_.load(std::memory_order_relaxed) >= waiting) return;
  // The waiters were woken when the lock was given back; a waiter needs a moment to be scheduled,
  // and the pass must not take the lock again meanwhile. Yielding gives it the processor where
  // the two share one.
  const auto stop = std::chrono::steady_clock::now() + limit;
  while (admitted_.load(std::memory_order_relaxed) < waiting &&
         std::chrono::steady_clock::now() < stop)
    std::this_thread::yield();
}

}  // namespace halyard::store
