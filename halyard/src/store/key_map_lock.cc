#include "halyard/src/store/key_map_lock.h"

#include <thread>

namespace halyard::store {

namespace {

// The holder reads its clock only now and then (a round every 64 items), so its hold may run a
// little past the bound it names; a waiter stays awake for this much longer.
constexpr std::chrono::microseconds kBoundGrace{200};

std::int64_t steady_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

void KeyMapLock::hand_over(std::chrono::nanoseconds limit) const {
  // The processor is given up once even when nobody waits for the lock: a caller that the
  // scheduler put on the pass's processor and preempted in the middle of its call waits for no
  // lock, yet would wait out the pass's whole time slice (a scheduler tick, 4 ms or more).
  std::this_thread::yield();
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

bool KeyMapLock::bounded_hold_active() const {
  const std::int64_t until = bounded_until_.load(std::memory_order_relaxed);
  return until != 0 && steady_ticks() < until;
}

KeyMapLock::BoundedHold::BoundedHold(KeyMapLock& lock, std::chrono::nanoseconds bound)
    : lock_(lock) {
  lock_.lock();
  until_ =
      steady_ticks() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound + kBoundGrace).count();
  lock_.bounded_until_.store(until_, std::memory_order_relaxed);
}

KeyMapLock::BoundedHold::~BoundedHold() {
  lock_.unlock();
  // Cleared after the lock is given back, so that a waiter awake until now takes it at once; a
  // hold taken since then has named its own bound, which stays.
  std::int64_t mine = until_;
  lock_.bounded_until_.compare_exchange_strong(mine, 0, std::memory_order_relaxed);
}

}  // namespace halyard::store
