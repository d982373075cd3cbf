/*
 * Runs one Store from several threads at once and checks results that hold whatever the
 * interleaving: exact totals, whole values and no expired value read. on_threads starts and joins
 * the threads, so the checks after it see their finished work. The expiry race adds a writer of
 * its own, which ends the readers' loop through `done`.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

// Calls `body` with 0 to 3, each on its own thread, and returns only after all have ended, so the
// body may capture the caller's locals by reference.
template <typename Body>
void on_threads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

TEST(StoreConcurrencyTest, HincrbyFromManyThreadsLosesNoIncrement) {
  Store store;
  on_threads([&](int) {
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(store.hincrby("h", "n", 1).has_value());
  });
  EXPECT_EQ(store.hincrby("h", "n", 0).value(), kThreads * kRounds);
}

TEST(StoreConcurrencyTest, ReadersAndWritersSeeWholeValues) {
  Store store;
  store.set("k", Bytes("initial"));
  on_threads([&](int t) {
    const std::string own = "writer-" + std::to_string(t);
    for (int i = 0; i < kRounds; ++i) {
      if (i % 2 == 0) {
        store.set("k", Bytes(own));
        store.sadd("s:" + std::to_string(t), list({own}));
      } else {
        const auto value = store.get("k").value();
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(value->view() == "initial" || value->view().substr(0, 7) == "writer-");
        ASSERT_EQ(store.mget(list({"k"})).size(), 1u);
      }
    }
  });
  // Round 0 is even, so each thread has added to its own set: four sets and "k" make 5.
  EXPECT_EQ(store.exists(list({"k", "s:0", "s:1", "s:2", "s:3"})), 5u);
}

TEST(StoreConcurrencyTest, PublishersAndSubscribersRunSideBySide) {
  Store store;
  PubSubReceiver receiver = store.pubsub_receiver();
  on_threads([&](int t) {
    const Bytes channel("c" + std::to_string(t));
    for (int i = 0; i < kRounds / 10; ++i) {
      store.subscribe_channels(static_cast<SubscriberId>(t), std::span<const Bytes>(&channel, 1));
      // Channel and id are the thread's own, so no other thread ends this subscription before the
      // publish.
      EXPECT_GE(store.publish(channel, Bytes("x")), 1);
      store.unsubscribe_channels(static_cast<SubscriberId>(t), {});
    }
  });
  std::size_t received = 0;
  while (receiver.try_receive()) ++received;
  // 4 threads times 2000 / 10 rounds is 800 messages.
  EXPECT_EQ(received, static_cast<std::size_t>(kThreads * (kRounds / 10)));
}

TEST(StoreConcurrencyTest, GetOfExpiredKeyRacingWithSetsAnswersNoneOrALiveValue) {
  Store store;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kRounds * 4; ++i) {
      // Already expired when stored, so a reader may find nothing but not "gone". Each round ends
      // on "live", which fixes the final read.
      store.set("k", Bytes("gone"), TimeToLive::seconds(0));
      store.set("k", Bytes("live"));
    }
    done = true;
  });
  on_threads([&](int) {
    while (!done) {
      const auto value = store.get("k").value();
      if (value) {
        ASSERT_EQ(value->view(), "live");
      }
    }
  });
  writer.join();
  EXPECT_EQ(text(store.get("k").value()), "live");
}

}  // namespace
}  // namespace halyard::store::testing
