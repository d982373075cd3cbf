#include "halyard/src/lib/expiry_ticker.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/runtime/fork.h"
#include "platform/runtime/made_once.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

namespace rt = platform::runtime;

constexpr std::chrono::milliseconds kExpiryPeriod{100};

rt::Task<void> run_expiry_ticker(std::weak_ptr<store::Store> weak_store) {
  rt::Interval interval(kExpiryPeriod);
  for (;;) {
    co_await interval.tick();
    std::shared_ptr<store::Store> store = weak_store.lock();
    if (!store) co_return;
    store->expire_sweep();
  }
}

// The stores that have a ticker, so that a child made by fork() can give each store it inherited
// a ticker of its own when its runtime starts anew (the parent's tickers do not run there).
// Leaked on purpose: tickers may be started while static objects are being destroyed.
struct TickedStores {
  rt::ForkSafeMutex mutex;
  std::vector<std::weak_ptr<store::Store>> stores;  // guarded by mutex; gone ones pruned on add
};

TickedStores& ticked_stores() {
  static constinit rt::MadeOnce<TickedStores> made;
  return made.get([] {
    auto* stores = new TickedStores();
    rt::on_restart_after_fork([stores] {
      std::vector<std::shared_ptr<store::Store>> inherited;
      {
        std::scoped_lock lock(stores->mutex);
        for (const auto& weak : stores->stores) {
          if (auto store = weak.lock()) inherited.push_back(std::move(store));
        }
      }
      for (const auto& store : inherited) rt::spawn(run_expiry_ticker(store));
    });
    return stores;
  });
}

}  // namespace

void start_expiry_ticker(const std::shared_ptr<store::Store>& store) {
  TickedStores& ticked = ticked_stores();
  // Nobody waits for the ticker: the join handle is dropped at once. Spawned before the store is
  // listed: when this spawn starts the runtime anew in a child, the restart gives tickers to the
  // inherited stores only.
  rt::spawn(run_expiry_ticker(store));
  std::scoped_lock lock(ticked.mutex);
  std::erase_if(ticked.stores, [](const auto& weak) { return weak.expired(); });
  ticked.stores.push_back(store);
}

}  // namespace halyard::lib
