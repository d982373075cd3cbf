// A signal that wakes every task waiting on it at the moment it fires.
//
// Protocol: a waiter first arms (`arm()`), then looks for the condition it wants, and only then
// waits. A firing that comes after `arm()` completes the waiter even if it lands before the wait
// begins, so no wake-up between "looked" and "waits" is lost. A firing reaches only the waiters
// armed at that moment; the signal keeps no permit, so a firing with nobody armed is lost.
// A fired waiter stays fired; to catch the next firing arm a new one.
//
// Threading: `fire()` and `arm()` are safe from any thread, also from a thread that holds other
// locks. `fire()` never runs waiter code: a task suspended in `wait` is resumed on its own
// executor by a posted completion. A `Waiter` belongs to one task (or thread) at a time, and only
// one wait may be in progress on it. Waiting costs no worker thread: the task is suspended.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/runtime/task.h"

namespace platform::runtime {

enum class WakeOutcome { kFired, kTimedOut, kAborted };

// How a suspended wait ends when its task is aborted: by throwing, or by giving an outcome of its
// own (WakeOutcome::kAborted, kEitherAborted), which costs no exception; a task that asks for the
// outcome ends itself on it. An abort that reached the task before the wait began makes the wait
// throw either way (the runtime's awaits do), so such a task looks at its cancellation state first.
enum class OnAbort { kThrow, kGiveOutcome };

// What wait_for_either gives for an abort, with OnAbort::kGiveOutcome.
inline constexpr std::size_t kEitherAborted = 2;

namespace detail {
struct WakeState;
struct WakeNode;
}  // namespace detail

class WakeSignal {
 public:
  class Waiter;

  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Registers a new waiter; every firing from now on completes it.
  Waiter arm();

  // Completes every waiter armed now and unregisters them.
  void fire();

  // How many waits on it are suspended now; for tests, which fire once their waits are parked.
  std::size_t suspended_waits() const;

 private:
  std::shared_ptr<detail::WakeState> state_;
};

// One armed registration. It may outlive its WakeSignal; it then never fires, so a wait on it
// ends only by its deadline or an abort (a wait without deadline would never end). Destroying it
// unregisters it; destroying it while a wait on it is suspended is not allowed.
class WakeSignal::Waiter {
 public:
  Waiter(Waiter&&) noexcept;
  Waiter& operator=(Waiter&&) noexcept;
  ~Waiter();

  bool fired() const;

  // Armed again, as a new arm() of its signal would be, reusing its own registration: a waiter
  // that fired is caught by the next firing; one still armed stays as it is. No wait on it may
  // be in progress.
  void rearm();

  // Suspends until fired or until `deadline` passes; gives kFired at once when already fired.
  // A timed-out waiter stays armed. An abort of the awaiting task ends it as `on_abort` says.
  Task<WakeOutcome> wait_until(Clock::time_point deadline, OnAbort on_abort = OnAbort::kThrow);
  Task<void> wait();

  // The same for a plain thread, which it blocks. Never call it on a worker thread.
  WakeOutcome block_until(Clock::time_point deadline);

 private:
  friend class WakeSignal;
  friend Task<std::size_t> wait_for_either(Waiter& first, Waiter& second, OnAbort on_abort);
  Waiter(std::shared_ptr<detail::WakeState> state, std::unique_ptr<detail::WakeNode> node);

  std::shared_ptr<detail::WakeState> state_;
  std::unique_ptr<detail::WakeNode> node_;
};

// For a task about to block its worker (to take a lock that another thread may hold for long,
// such as the interpreter's): when the worker is resuming a share of the waits that one firing
// woke, the waits of the share not yet resumed go on to other workers first, so that they don't
// wait behind it. Does nothing on any other thread or outside such a share.
void hand_on_fired_waits() noexcept;

// Suspends until `first` or `second` fires and gives which: 0 for `first` (also when both had
// fired already), 1 for `second`. The one that did not fire is left armed and is no longer
// waited on: it may be destroyed, or waited on again, as soon as this returns. Nothing is
// cancelled on the way, so a wake costs no exception; an abort of the awaiting task throws, or
// with OnAbort::kGiveOutcome gives kEitherAborted. Neither waiter may be in another wait
// meanwhile.
Task<std::size_t> wait_for_either(WakeSignal::Waiter& first, WakeSignal::Waiter& second,
                                  OnAbort on_abort = OnAbort::kThrow);

}  // namespace platform::runtime
