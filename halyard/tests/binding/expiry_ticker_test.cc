#include "halyard/src/lib/expiry_ticker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace halyard::lib {
namespace {

using namespace std::chrono_literals;

std::size_t keys_in_map(store::Store& store) {
  return store.with_key_space_shared([](const store::KeySpace& keys) { return keys.size(); });
}

// Polls until the condition holds; the ticker runs every 100 ms, and the bound of a minute only
// catches a ticker that never runs, even on a machine whose processors other programs keep busy.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(ExpiryTickerTest, RemovesAnExpiredKeyThatNobodyReads) {
  auto store = std::make_shared<store::Store>();
  store->set("short", store::Bytes("v"), store::TimeToLive::milliseconds(50));
  store->set("kept", store::Bytes("v"));
  start_expiry_ticker(store);
  EXPECT_TRUE(eventually([&] { return keys_in_map(*store) == 1; }));
  EXPECT_EQ(store->ttl("kept"), -1);
}

TEST(ExpiryTickerTest, HoldsTheStoreOnlyWeakly) {
  auto store = std::make_shared<store::Store>();
  std::weak_ptr<store::Store> watched = store;
  start_expiry_ticker(store);
  store.reset();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace halyard::lib
