#include "halyard/src/lib/signal_wait.h"

#include "platform/runtime/fork.h"
#include "platform/runtime/made_once.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

namespace rt = platform::runtime;

rt::Task<void> fire_every(rt::WakeSignal& signal, rt::Clock::duration period) {
  rt::Interval interval(period);
  co_await interval.tick();  // the first tick is due at once
  for (;;) {
    co_await interval.tick();
    signal.fire();
  }
}

}  // namespace

rt::WakeSignal& periodic_signal(rt::Clock::duration period) {
  auto* made = new rt::WakeSignal();
  // Spawned before the hook is added: when this spawn starts the runtime anew in a child, the
  // hooks it runs must not start a second firing task.
  rt::spawn(fire_every(*made, period));
  rt::on_restart_after_fork([made, period] { rt::spawn(fire_every(*made, period)); });
  return *made;
}

// First used on a worker, which a fork may catch making it.
rt::WakeSignal& idle_recheck_signal() {
  static constinit rt::MadeOnce<rt::WakeSignal> made;
  return made.get([] { return &periodic_signal(kIdleRecheck); });
}

}  // namespace halyard::lib
