#include "halyard/src/lib/signal_wait.h"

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

rt::WakeSignal& idle_recheck_signal() {
  // Made once and never destroyed, like the task that fires it.
  static rt::WakeSignal* const signal = [] {
    auto* made = new rt::WakeSignal();
    rt::spawn(fire_every(*made, kIdleRecheck));
    return made;
  }();
  return *signal;
}

}  // namespace halyard::lib
