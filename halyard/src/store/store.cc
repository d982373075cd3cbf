/*
 * Builds a store and shuts it down. The shorter constructors supply the default clocks and
 * delegate to the last one. close() sets the shutdown flag before firing the signals, so a woken
 * waiter that checks it sees the shutdown.
 */
#include "halyard/src/store/store.h"

namespace halyard::store {

Store::Store() : Store(steady_clock()) {}

Store::Store(MonotonicClock clock) : Store(std::move(clock), system_clock_ms()) {}

Store::Store(MonotonicClock clock, WallClockMs wall_clock)
    : wall_clock_ms_(std::move(wall_clock)),
      stream_wakeup_(std::make_shared<platform::runtime::WakeSignal>()),
      list_wakeup_(std::make_shared<platform::runtime::WakeSignal>()),
      data_(std::move(clock)),
      scripts_(0, BytesHash::fresh()) {}

Store::~Store() = default;

void Store::close() {
  shutdown_.store(true, std::memory_order_release);
  stream_wakeup_->fire();
  list_wakeup_->fire();
  std::vector<SubscriberId> listening;
  {
    // Only ids are copied here; stop_listener() changes this registry, so it must run after the
    // read lock is released.
    std::shared_lock lock(pubsub_mutex_);
    listening.reserve(pubsub_.listener_stoppers.size());
    for (const auto& [id, handle] : pubsub_.listener_stoppers) listening.push_back(id);
  }
  for (const SubscriberId id : listening) stop_listener(id);
}

}  // namespace halyard::store
