// The wait loop shared by the blocking calls: arm the store's wake-up signal, make one attempt,
// and while it finds nothing wait for the signal or the deadline and try again.
//
// Threading: runs inside a runtime task; `attempt` never takes the interpreter lock. It takes the
// store's own locks, and an attempt that may take for the caller opens a take window (taken.h),
// which keeps its worker waiting while a save of the store reads what is taken, an exit save
// among them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <asio/this_coro.hpp>

#include "halyard/src/store/store.h"
#include "platform/runtime/task.h"
#include "platform/runtime/wake_signal.h"

namespace halyard::lib {

// Without a deadline the task still wakes this often, to see a shutdown it might have missed.
inline constexpr std::chrono::hours kIdleRecheck{1};

// A new signal, never destroyed, fired every `period` by a task of its own from now on, and in
// a child made by fork() by a new such task from the child's runtime restart on (fork_restart.h):
// the parent's task does not run there.
platform::runtime::WakeSignal& periodic_signal(platform::runtime::Clock::duration period);

// The periodic signal of kIdleRecheck for the whole process, made on first use. The waits
// without a deadline wake on it, so one timer serves them all: a timer armed and cancelled by
// every wait would cost each wake-up a reactor update and the wake of another worker.
platform::runtime::WakeSignal& idle_recheck_signal();

// `attempt(Store&)` gives std::optional<R>: a value ends the wait with it, none means nothing
// yet. The deadline counts from the first attempt that found nothing; without one the wait has
// no deadline. The store's shutdown, a passed deadline or an abort of the task end the wait with
// `give_up()`: an abort by an outcome rather than a throw, since every call given up ends so,
// and an exception costs it more than the rest of its end.
template <class R, class Attempt, class GiveUp>
platform::runtime::Task<R> wait_on_signal(std::shared_ptr<store::Store> store,
                                          std::shared_ptr<platform::runtime::WakeSignal> signal,
                                          std::optional<std::uint64_t> deadline_ms, Attempt attempt,
                                          GiveUp give_up) {
  namespace rt = platform::runtime;
  // Armed before every attempt, so a firing between the attempt and the wait is not lost.
  rt::WakeSignal::Waiter waiter = signal->arm();
  std::optional<rt::Clock::time_point> deadline;
  // Kept armed from one wait to the next until it fires: each arming would allocate and take
  // the lock of a signal that every wait of the process shares.
  std::optional<rt::WakeSignal::Waiter> recheck;
  bool first_attempt = true;
  for (;;) {
    std::optional<R> done = attempt(*store);
    if (done) co_return std::move(*done);
    if (first_attempt && deadline_ms) deadline = rt::deadline_after_millis(*deadline_ms);
    first_attempt = false;
    for (;;) {
      if (store->is_shut_down()) co_return give_up();
      if (deadline) {
        if (rt::Clock::now() >= *deadline) co_return give_up();
        const rt::WakeOutcome woke =
            co_await waiter.wait_until(*deadline, rt::OnAbort::kGiveOutcome);
        if (woke == rt::WakeOutcome::kFired) break;
        co_return give_up();
      }
      if (!recheck) recheck = idle_recheck_signal().arm();
      const std::size_t woke =
          co_await rt::wait_for_either(waiter, *recheck, rt::OnAbort::kGiveOutcome);
      if (woke == 0) break;
      if (woke == rt::kEitherAborted) co_return give_up();
      recheck.reset();
    }
    // An abort that reached the task while the firing was on its way (its future was dropped)
    // ends it before the attempt, which would take for nobody, and before the next wait, which
    // would throw.
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) co_return give_up();
    waiter.rearm();
  }
}

}  // namespace halyard::lib
