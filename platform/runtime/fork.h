// The runtime across fork(): a child process may go on using what it inherited.
//
// At fork only the forking thread lives on in the child; the workers, and every task suspended
// on them, stay behind in the parent. So in the child the runtime starts anew (a new set of
// workers, new timers) on first use, or at once where the program calls restart_in_child from its
// own after-fork point, and what belonged to the parent's tasks is dropped without being
// touched: their waiters leave every WakeSignal, their aborts do nothing, and the parent's
// scheduler is leaked on purpose rather than stopped, since stopping it would join threads that
// do not exist and take locks that may have been held at the fork.
//
// The workers never keep a child alive. A child made from a thread other than the parent's first
// one has no main program that ends it: it ends when its last thread ends. So once the thread
// that made the child has ended (by returning from its function, not by ending the process), the
// child's workers stop as soon as every other thread of the child has ended too (looking at the
// process's thread count every few milliseconds), or at once when none is left, and the last
// worker to end ends the process, with status 0. A child made from the first thread ends with
// its main program, as ever.
//
// Locks must be free in the child, and the data they guard whole. Every lock of the runtime is a
// fork participant: an at-fork handler takes them all before the fork and releases them after it
// in both processes, so no thread is inside one of them at the moment of the fork. Participants
// come in two ranks, taken in this order: kOuter for locks under which inner ones may be taken
// (a program's own data locks, which may fire a WakeSignal or send on a channel while held), and
// kInner for the runtime's leaf locks, under which no other participant lock is ever taken.
// Within a rank the order is that of creation.
//
// An object of the process that a runtime thread may be the first to use is a MadeOnce
// (made_once.h), not a function-local static: the guard of a static that a fork caught being made
// would stay held in the child.
//
// Threading: participants register and unregister from any thread. A participant's lock must
// never be held by a thread that waits, while holding it, for something the forking thread
// holds (the host's interpreter lock, say); a task holding it must not block on anything but
// another participant of a later rank.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace platform::runtime {

// How many forks lie between the first process and this one: 0 there, one more in each child.
std::uint64_t fork_generation();

// Runs `hook` each time the runtime starts anew in a child (at restart_in_child or on the first
// use of the runtime there), after the new workers exist, on the thread that started them and
// outside every runtime lock. A program uses it to restart the background tasks that its
// inherited objects expect.
void on_restart_after_fork(std::function<void()> hook);

// In a child whose parent's runtime was running at the fork, starts the runtime anew now rather
// than at its first use, so the restart hooks' tasks run from the fork on; does nothing anywhere
// else (in the first process, in a child whose parent never used the runtime, or once the runtime
// is running). Not for a libc at-fork handler, where starting threads is not allowed: call it
// after fork() has returned in the child.
void restart_in_child();

// The registration of one participant. Make it the owner's last member: it is then registered
// only once the owner is whole, and unregistered before the owner is taken apart, so a fork on
// another thread never meets a half-built or half-destroyed owner. The owner befriends
// ForkParticipant and has three members:
//   hold_for_fork()      takes its lock (before the fork);
//   release_in_parent()  releases it in the parent;
//   release_in_child()   drops whatever belonged to the parent's threads, then releases it
//                        (a lock is made anew there: see ForkSafe).
class ForkParticipant {
 public:
  enum class Rank { kOuter, kInner };

  template <typename Owner>
  ForkParticipant(Rank rank, Owner* owner)
      : rank_(rank),
        owner_(owner),
        hold_(+[](void* o) { static_cast<Owner*>(o)->hold_for_fork(); }),
        release_parent_(+[](void* o) { static_cast<Owner*>(o)->release_in_parent(); }),
        release_child_(+[](void* o) { static_cast<Owner*>(o)->release_in_child(); }) {
    enroll();
  }
  ~ForkParticipant();

  ForkParticipant(const ForkParticipant&) = delete;
  ForkParticipant& operator=(const ForkParticipant&) = delete;

 private:
  friend struct ForkRegistry;
  void enroll();

  Rank rank_;
  void* owner_;
  void (*hold_)(void*);
  void (*release_parent_)(void*);
  void (*release_child_)(void*);
  ForkParticipant* prev_ = nullptr;
  ForkParticipant* next_ = nullptr;
};

// A lock of type `Lock` (std::mutex, std::shared_mutex) that is free in a child made by fork():
// the fork waits for whoever holds it, and the child finds it released.
template <typename Lock, ForkParticipant::Rank kRank>
class ForkSafe {
 public:
  ForkSafe() : participant_(kRank, this) {}

  void lock() { lock_.lock(); }
  bool try_lock() { return lock_.try_lock(); }
  void unlock() { lock_.unlock(); }
  void lock_shared() { lock_.lock_shared(); }
  bool try_lock_shared() { return lock_.try_lock_shared(); }
  void unlock_shared() { lock_.unlock_shared(); }

 private:
  friend class ForkParticipant;
  void hold_for_fork() { lock_.lock(); }
  void release_in_parent() { lock_.unlock(); }
  // Made anew rather than unlocked: a reader-writer lock remembers its writer by thread id, and
  // the forking thread has another id in the child, so an unlock there would not release it.
  void release_in_child() { new (&lock_) Lock(); }

  Lock lock_;
  ForkParticipant participant_;
};

// The runtime's leaf mutex, and the reader-writer lock for a program's own data, under which
// runtime locks may be taken.
using ForkSafeMutex = ForkSafe<std::mutex, ForkParticipant::Rank::kInner>;
using ForkSafeSharedMutex = ForkSafe<std::shared_mutex, ForkParticipant::Rank::kOuter>;

}  // namespace platform::runtime
