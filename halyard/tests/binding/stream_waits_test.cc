/*
 * Checks how blocking stream reads end: with entries, with nothing at a deadline or a close, or
 * with the store's error. The fixture spawns a read as a runtime task on its shared store, and
 * finish blocks the test thread until that task hands over its result. Entries are appended before
 * the read starts, or while it waits, from the test itself or from a plain thread. A block time of
 * 0 differs between the two reads: xread then waits without a deadline, while the group read looks
 * once and returns.
 */
#include "halyard/src/lib/stream_waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "halyard/src/lib/signal_wait.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {
namespace {

using namespace std::chrono_literals;
using store::Bytes;
using store::StreamId;

namespace rt = platform::runtime;

store::StreamFields one_field() {
  store::StreamFields fields = store::new_hash_value();
  fields.emplace(Bytes("f"), Bytes("v"));
  return fields;
}

class StreamWaitTest : public ::testing::Test {
 protected:
  std::shared_ptr<store::Store> store = std::make_shared<store::Store>();

  // Reads after id 1-0, so an entry 1-0 does not satisfy it and an entry 2-0 does.
  rt::JoinHandle<StreamWaitResult> xread(std::uint64_t block_ms) {
    return rt::spawn(xread_wait(store, {Bytes("s")}, {StreamId{1, 0}}, std::nullopt, block_ms));
  }
  rt::JoinHandle<StreamWaitResult> xreadgroup(std::uint64_t block_ms) {
    return rt::spawn(xreadgroup_wait(store, Bytes("g"), Bytes("c"), {Bytes("s")}, {">"},
                                     std::nullopt, block_ms));
  }
  static StreamWaitResult finish(rt::JoinHandle<StreamWaitResult> handle) {
    auto joined = handle.block();
    EXPECT_TRUE(joined.has_value());
    return std::move(*joined);
  }
  // Appends 2-0 to s after a pause, from a plain thread.
  std::thread append_later() {
    // The thread copies the shared pointer, so it does not reach into the fixture while the test
    // blocks in finish.
    return std::thread([store = store] {
      std::this_thread::sleep_for(30ms);
      store->xadd("s", one_field(), StreamId{2, 0});
    });
  }
};

TEST_F(StreamWaitTest, EntriesAlreadyThereComeAtOnce) {
  store->xadd("s", one_field(), StreamId{2, 0});
  const StreamWaitResult result = finish(xread(0));
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].second.at(0).id, (StreamId{2, 0}));
}

TEST_F(StreamWaitTest, AnAppendWakesTheRead) {
  // Puts the stream's last id exactly at the read's starting point, so the read finds nothing new
  // until 2-0 arrives.
  store->xadd("s", one_field(), StreamId{1, 0});
  auto handle = xread(0);
  std::thread appender = append_later();
  const StreamWaitResult result = finish(std::move(handle));
  appender.join();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].second.at(0).id, (StreamId{2, 0}));
}

TEST_F(StreamWaitTest, AnAppendWakesTheGroupReadAndDelivers) {
  ASSERT_TRUE(store->xgroup_create("s", "g", StreamId{}, true).has_value());
  auto handle = xreadgroup(5000);
  std::thread appender = append_later();
  const StreamWaitResult result = finish(std::move(handle));
  appender.join();
  ASSERT_EQ(result->size(), 1u);
  // A group read must also record the delivery: the entry now counts as pending for g, since
  // nobody has acknowledged it.
  EXPECT_EQ(store->xpending("s", "g")->total, 1u);
}

TEST_F(StreamWaitTest, TheDeadlineEndsTheReadWithNothing) {
  const auto started = std::chrono::steady_clock::now();
  const StreamWaitResult result = finish(xread(50));
  EXPECT_TRUE(result->empty());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
}

TEST_F(StreamWaitTest, GroupReadWithBlockZeroReadsOnce) {
  ASSERT_TRUE(store->xgroup_create("s", "g", StreamId{}, true).has_value());
  EXPECT_TRUE(finish(xreadgroup(0))->empty());
}

TEST_F(StreamWaitTest, ShutdownEndsAReadWithoutDeadline) {
  auto handle = xread(0);
  std::this_thread::sleep_for(20ms);
  store->close();
  EXPECT_TRUE(finish(std::move(handle))->empty());
}

TEST_F(StreamWaitTest, TheIdleRecheckWakesAReadWithoutDeadlineThatGoesOnWaiting) {
  auto handle = xread(0);
  std::this_thread::sleep_for(20ms);
  idle_recheck_signal().fire();
  std::this_thread::sleep_for(20ms);
  // The firing wakes the task, but with nothing to deliver it must go back to waiting instead of
  // returning an empty result.
  EXPECT_FALSE(handle.is_finished());
  store->xadd("s", one_field(), StreamId{2, 0});
  const StreamWaitResult result = finish(std::move(handle));
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].second.at(0).id, (StreamId{2, 0}));
}

TEST_F(StreamWaitTest, AStoreErrorEndsTheRead) {
  store->set("s", Bytes("x"));
  EXPECT_EQ(finish(xread(0)).error(), store::StoreError::wrong_type());
  EXPECT_EQ(finish(xreadgroup(0)).error(), store::StoreError::wrong_type());
}

}  // namespace
}  // namespace halyard::lib
