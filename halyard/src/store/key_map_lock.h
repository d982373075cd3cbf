// KeyMapLock: the reader-writer lock over a Store's key map. Besides the lock it keeps count of
// the callers that had to wait for it, so that the active expiry pass, which takes the lock
// round after round, can let them in between two rounds instead of taking the lock again first.
//
// A caller tries the lock first and is counted only when that fails: `arrived_` goes up before it
// blocks, `admitted_` once it holds the lock (or its wait ended with an exception). So a call
// that finds the lock free costs what the plain lock costs.
//
// hand_over() serves the pass: called between rounds, without the lock, it waits until every
// caller that was waiting when it began is in, or until its time runs out. Callers arriving
// meanwhile do not extend the wait, so a stream of callers cannot stall the pass; the time bound
// covers a waiter held up by another holder (a save's read lock), which the pass could not get
// past anyway.
//
// Threading: any thread. The counts are hints: a caller counted a moment too late waits for one
// more round. A child made by fork() has only the forking thread, so the callers that were
// waiting at the fork never take the lock there: the counts start afresh in the child.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/runtime/fork.h"

namespace halyard::store {

class KeyMapLock {
 public:
  KeyMapLock() : participant_(platform::runtime::ForkParticipant::Rank::kOuter, this) {}
  KeyMapLock(const KeyMapLock&) = delete;
  KeyMapLock& operator=(const KeyMapLock&) = delete;

  void lock() {
    if (!mutex_.try_lock()) wait_counted([this] { mutex_.lock(); });
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  void lock_shared() {
    if (!mutex_.try_lock_shared()) wait_counted([this] { mutex_.lock_shared(); });
  }
  bool try_lock_shared() { return mutex_.try_lock_shared(); }
  void unlock_shared() { mutex_.unlock_shared(); }

  // Whether some caller is waiting for the lock now.
  bool has_waiters() const {
    return admitted_.load(std::memory_order_relaxed) < arrived_.load(std::memory_order_relaxed);
  }
  // Waits, for at most `limit`, until the callers waiting now have taken the lock.
  // REQUIRES: the calling thread does not hold the lock.
  void hand_over(std::chrono::nanoseconds limit) const;

 private:
  friend class platform::runtime::ForkParticipant;

  template <typename Take>
  void wait_counted(Take take) {
    arrived_.fetch_add(1, std::memory_order_relaxed);
    // Counted as admitted also when the wait throws: a caller that never comes in must not hold
    // up the pass's hand-over.
    struct Admit {
      std::atomic<std::uint64_t>& admitted;
      ~Admit() { admitted.fetch_add(1, std::memory_order_relaxed); }
    } admit{admitted_};
    take();
  }

  // The lock itself is a fork participant of its own; this one only starts the counts afresh.
  void hold_for_fork() {}
  void release_in_parent() {}
  void release_in_child() {
    arrived_.store(0, std::memory_order_relaxed);
    admitted_.store(0, std::memory_order_relaxed);
  }

  platform::runtime::ForkSafeSharedMutex mutex_;
  // Relaxed throughout: the counts order nothing; the lock itself orders what it guards.
  std::atomic<std::uint64_t> arrived_{0};
  std::atomic<std::uint64_t> admitted_{0};
  platform::runtime::ForkParticipant participant_;
};

}  // namespace halyard::store
