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
// A caller that finds the lock held by a BoundedHold (a round of the pass, which ends within a
// bound it names) waits awake: it tries the lock again and again, giving up the processor in
// between, until it is in or the bound has passed, and only then sleeps in the lock. A sleeper
// is woken when the lock is given back, but its processor may have gone idle meanwhile, and an
// idle processor of a virtual machine can take a scheduler tick (4 ms or more) to run it again:
// many times the round it waited for. A thread that gives up the processor stays runnable, so
// it never needs that wake-up; it still lets the holder run where the two share a processor.
//
// Threading: any thread. The counts are hints: a caller counted a moment too late waits for one
// more round. A child made by fork() has only the forking thread, so the callers that were
// waiting at the fork never take the lock there: the counts start afresh in the child.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/runtime/fork.h"

namespace halyard::store {

class KeyMapLock {
 public:
  KeyMapLock() : participant_(platform::runtime::ForkParticipant::Rank::kOuter, this) {}
  KeyMapLock(const KeyMapLock&) = delete;
  KeyMapLock& operator=(const KeyMapLock&) = delete;

  void lock() {
    if (!mutex_.try_lock())
      wait_counted([this] { return mutex_.try_lock(); }, [this] { mutex_.lock(); });
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  void lock_shared() {
    if (!mutex_.try_lock_shared())
      wait_counted([this] { return mutex_.try_lock_shared(); }, [this] { mutex_.lock_shared(); });
  }
  bool try_lock_shared() { return mutex_.try_lock_shared(); }
  void unlock_shared() { mutex_.unlock_shared(); }

  // Whether some caller is waiting for the lock now.
  bool has_waiters() const {
    return admitted_.load(std::memory_order_relaxed) < arrived_.load(std::memory_order_relaxed);
  }
  // How many of the callers that waited have slept in the lock rather than waiting awake (or
  // until the bound had passed): a test's view of which wait a caller took.
  std::uint64_t sleepers() const { return sleepers_.load(std::memory_order_relaxed); }
  // Waits, for at most `limit`, until the callers waiting now have taken the lock; gives up
  // the processor at least once, also when none waits.
  // REQUIRES: the calling thread does not hold the lock.
  void hand_over(std::chrono::nanoseconds limit) const;

  // The lock in write mode for a hold that its holder ends within `bound`: the callers that
  // arrive meanwhile wait awake (see above) until the bound has passed.
  class BoundedHold {
   public:
    BoundedHold(KeyMapLock& lock, std::chrono::nanoseconds bound);
    ~BoundedHold();
    BoundedHold(const BoundedHold&) = delete;
    BoundedHold& operator=(const BoundedHold&) = delete;

   private:
    KeyMapLock& lock_;
    std::int64_t until_;
  };

 private:
  friend class platform::runtime::ForkParticipant;

  template <typename TryTake, typename Take>
  void wait_counted(TryTake try_take, Take take) {
    arrived_.fetch_add(1, std::memory_order_relaxed);
    // Counted as admitted also when the wait throws: a caller that never comes in must not hold
    // up the pass's hand-over.
    struct Admit {
      std::atomic<std::uint64_t>& admitted;
      ~Admit() { admitted.fetch_add(1, std::memory_order_relaxed); }
    } admit{admitted_};
    if (!wait_awake(try_take)) {
      sleepers_.fetch_add(1, std::memory_order_relaxed);
      take();
    }
  }
  // Tries the lock, yielding in between, while a BoundedHold's bound has not passed: whether
  // it got the lock.
  template <typename TryTake>
  bool wait_awake(TryTake try_take) {
    while (bounded_hold_active()) {
      std::this_thread::yield();
      if (try_take()) return true;
    }
    return false;
  }
  bool bounded_hold_active() const;

  // The lock itself is a fork participant of its own; this one only starts the counts afresh.
  void hold_for_fork() {}
  void release_in_parent() {}
  void release_in_child() {
    arrived_.store(0, std::memory_order_relaxed);
    admitted_.store(0, std::memory_order_relaxed);
    sleepers_.store(0, std::memory_order_relaxed);
    bounded_until_.store(0, std::memory_order_relaxed);
  }

  platform::runtime::ForkSafeSharedMutex mutex_;
  // Relaxed throughout: the counts order nothing; the lock itself orders what it guards.
  std::atomic<std::uint64_t> arrived_{0};
  std::atomic<std::uint64_t> admitted_{0};
  std::atomic<std::uint64_t> sleepers_{0};
  // The steady clock's reading (in its ticks) at which the current BoundedHold's bound passes;
  // zero when none is held. Relaxed: it only tells a waiter whether waiting awake is worth it.
  std::atomic<std::int64_t> bounded_until_{0};
  platform::runtime::ForkParticipant participant_;
};

}  // namespace halyard::store
