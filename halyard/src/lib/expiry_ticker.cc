#include "halyard/src/lib/expiry_ticker.h"

#include <chrono>

#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

constexpr std::chrono::milliseconds kExpiryPeriod{100};

platform::runtime::Task<void> run_expiry_ticker(std::weak_ptr<store::Store> weak_store) {
  platform::runtime::Interval interval(kExpiryPeriod);
  for (;;) {
    co_await interval.tick();
    std::shared_ptr<store::Store> store = weak_store.lock();
    if (!store) co_return;
    store->expire_sweep();
  }
}

}  // namespace

void start_expiry_ticker(const std::shared_ptr<store::Store>& store) {
  // Nobody waits for the ticker: the join handle is dropped at once.
  platform::runtime::spawn(run_expiry_ticker(store));
}

}  // namespace halyard::lib
