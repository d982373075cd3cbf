/*
 * Tests the broadcast channel against a small single-threaded model over a long random run, then
 * with directed cases for late subscribers, lag, closing and message lifetime. The last cases run
 * receivers as tasks on the scheduler's workers, while plain threads send and collect results
 * through the join handles. Those tests subscribe before they spawn or send, so a message cannot
 * slip past a task that has not started yet.
 */
#include "platform/runtime/broadcast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/runtime/oneshot.h"
#include "platform/runtime/scheduler.h"
#include "platform/runtime/tests/run_task.h"

namespace platform::runtime {
namespace {

using Kind = RecvError::Kind;
using testing::run_task;

RecvResult<int> lagged(std::uint64_t missed) {
  return tl::unexpected(RecvError{Kind::kLagged, missed});
}
RecvResult<int> empty() { return tl::unexpected(RecvError{Kind::kEmpty}); }
RecvResult<int> closed() { return tl::unexpected(RecvError{Kind::kClosed}); }

// The channel as its contract describes it: the last `capacity` stored messages, numbered, and
// per receiver the number of the next message it wants.
class BroadcastModel {
 public:
  explicit BroadcastModel(std::size_t capacity) : capacity_(capacity) {}

  std::size_t subscribe() {
    cursors_.push_back(stored_);
    // The index stays valid for the model's life, because drop empties a slot and never erases it.
    return cursors_.size() - 1;
  }
  void drop(std::size_t receiver) { cursors_[receiver].reset(); }

  std::size_t send(int message) {
    std::size_t live = 0;
    for (const auto& cursor : cursors_) live += cursor.has_value();
    // With no live cursor the message is neither kept nor numbered, so a later subscriber's
    // starting point does not move.
    if (live == 0) return 0;
    kept_.push_back(message);
    if (kept_.size() > capacity_) kept_.pop_front();
    ++stored_;
    return live;
  }

  // The receiver must not have been dropped: its cursor is dereferenced unchecked.
  RecvResult<int> try_receive(std::size_t receiver) {
    std::uint64_t& next = *cursors_[receiver];
    // Number of the first message still kept. With capacity 8 and 11 stored, it is 11 - 8 = 3; a
    // cursor at 1 then reports 2 missed and moves to 3, so the next call gives message 3.
    const std::uint64_t oldest = stored_ - kept_.size();
    if (next < oldest) {
      const std::uint64_t missed = oldest - next;
      next = oldest;
      return lagged(missed);
    }
    // Must come before the indexing below, where a cursor equal to stored_ would point one past
    // the last kept message.
    if (next == stored_) return empty();
    return kept_[next++ - oldest];
  }

 private:
  std::size_t capacity_;
  // Messages that every receiver has taken may linger here; no cursor moves backwards, so they
  // never show in a result.
  std::deque<int> kept_;
  std::uint64_t stored_ = 0;
  std::vector<std::optional<std::uint64_t>> cursors_;
};

TEST(Broadcast, RandomSendsAndReceivesMatchTheModel) {
  constexpr std::size_t kCapacity = 8;
  // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
  std::mt19937 random(20240611);
  BroadcastSender<int> sender(kCapacity);
  BroadcastModel model(kCapacity);
  std::vector<std::optional<BroadcastReceiver<int>>> receivers;
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    // Of 100 values, 45 send, 45 receive, 6 subscribe and 4 drop. Until the first subscription,
    // everything from 45 up subscribes instead.
    const int action = static_cast<int>(random() % 100);
    if (action < 45) {
      ASSERT_EQ(sender.send(step), model.send(step));
    } else if (action < 90 && !receivers.empty()) {
      const std::size_t which = random() % receivers.size();
      // Dropped slots stay in the vector, so a pick can hit one; neither side can receive there.
      if (!receivers[which]) continue;
      ASSERT_EQ(receivers[which]->try_receive(), model.try_receive(which));
    } else if (action < 96 || receivers.empty()) {
      // Both sides append, which keeps a receiver's index here equal to its index in the model.
      receivers.emplace_back(sender.subscribe());
      model.subscribe();
    } else {
      const std::size_t which = random() % receivers.size();
      receivers[which].reset();
      model.drop(which);
    }
  }
}

TEST(Broadcast, ReceiverSeesOnlyLaterMessagesAndSendWithoutReceiversIsDiscarded) {
  BroadcastSender<int> sender(4);
  EXPECT_EQ(sender.send(1), 0u);
  auto first = sender.subscribe();
  EXPECT_EQ(first.try_receive(), empty()) << "a message sent before subscribing is not seen";
  EXPECT_EQ(sender.send(2), 1u);
  auto second = sender.subscribe();
  EXPECT_EQ(sender.send(3), 2u);
  EXPECT_EQ(first.try_receive(), 2);
  EXPECT_EQ(first.try_receive(), 3);
  EXPECT_EQ(second.try_receive(), 3);
  EXPECT_EQ(second.try_receive(), empty());
}

TEST(Broadcast, LaggingReceiverLearnsTheLossThenGetsTheOldestKept) {
  BroadcastSender<int> sender(4);
  auto receiver = sender.subscribe();
  // Ten sends into four places keep 6 to 9, so the receiver has lost 0 to 5, six messages.
  for (int i = 0; i < 10; ++i) sender.send(i);
  EXPECT_EQ(receiver.try_receive(), lagged(6));
  for (int i = 6; i < 10; ++i) EXPECT_EQ(receiver.try_receive(), i);
  EXPECT_EQ(receiver.try_receive(), empty());
}

TEST(Broadcast, ClosesWhenTheLastSenderGoesAfterDraining) {
  std::optional<BroadcastSender<int>> sender(std::in_place, 4);
  auto receiver = sender->subscribe();
  std::optional<BroadcastSender<int>> clone(*sender);
  sender->send(1);
  sender.reset();
  EXPECT_EQ(receiver.try_receive(), 1);
  EXPECT_EQ(receiver.try_receive(), empty()) << "a clone keeps the channel open";
  clone.reset();
  EXPECT_EQ(receiver.try_receive(), closed());
}

TEST(Broadcast, MessageIsStoredOnceAndReleasedWhenEveryReceiverHasIt) {
  BroadcastSender<std::shared_ptr<int>> sender(4);
  auto a = sender.subscribe();
  auto b = sender.subscribe();
  auto message = std::make_shared<int>(1);
  sender.send(message);
  // One reference is the local variable and one the channel's, although two receivers are due the
  // message.
  EXPECT_EQ(message.use_count(), 2);
  auto got_a = a.try_receive();
  ASSERT_TRUE(got_a.has_value());
  EXPECT_EQ(got_a->get(), message.get()) << "receivers share the stored message";
  // Overwriting the result lets go of the message it held, so the count below covers only the
  // local and the channel.
  got_a = tl::unexpected(RecvError{Kind::kEmpty});
  EXPECT_EQ(message.use_count(), 2) << "b has not received it yet";
  { auto dropped = std::move(b); }
  EXPECT_EQ(message.use_count(), 1) << "no receiver is left to read it";
}

// The receiver is taken by reference, so it must outlive the task; the caller blocks on the task
// before leaving.
Task<RecvResult<int>> receive_one(BroadcastReceiver<int>& receiver) {
  co_return co_await receiver.receive();
}

TEST(Broadcast, AwaitedReceiveWakesOnSendAndOnClose) {
  std::optional<BroadcastSender<int>> sender(std::in_place, 4);
  auto receiver = sender->subscribe();
  auto waiting = spawn(receive_one(receiver));
  sender->send(42);
  auto got = waiting.block();
  // The outer result says whether the task ended without throwing; the inner one is what the
  // receive gave.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 42);

  auto waiting_for_close = spawn(receive_one(receiver));
  sender.reset();
  got = waiting_for_close.block();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, closed());
}

// Each message carries (sender, sequence); a receiver checks that what it sees from each sender
// increases, and that what it got plus what it was told it lost adds up to what was sent.
Task<std::uint64_t> count_until_closed(BroadcastReceiver<std::uint64_t> receiver, int senders) {
  // Starting at -1 lets sequence 0 pass the strictly increasing check.
  std::vector<std::int64_t> last(senders, -1);
  std::uint64_t seen = 0;
  for (;;) {
    auto message = co_await receiver.receive();
    if (!message) {
      if (message.error().kind == Kind::kClosed) co_return seen;
      // A lag notice stands for the messages it replaces, so adding its count keeps the total
      // equal to what was sent.
      seen += message.error().missed;
      continue;
    }
    // The sender is in the upper 32 bits and the sequence in the lower: (2 << 32) | 5 splits into
    // 2 and 5.
    const auto from = static_cast<std::size_t>(*message >> 32);
    const auto sequence = static_cast<std::int64_t>(*message & 0xffffffffu);
    // Greater, not exactly one more, since lag may leave gaps.
    EXPECT_GT(sequence, last[from]);
    last[from] = sequence;
    ++seen;
  }
}

TEST(Broadcast, ConcurrentSendersAndReceiversAccountForEveryMessage) {
  constexpr int kSenders = 3;
  constexpr int kPerSender = 20000;
  constexpr int kReceivers = 4;
  std::optional<BroadcastSender<std::uint64_t>> sender(std::in_place, 64);
  std::vector<JoinHandle<std::uint64_t>> receivers;
  for (int i = 0; i < kReceivers; ++i) {
    receivers.push_back(spawn(count_until_closed(sender->subscribe(), kSenders)));
  }
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([clone = *sender, s]() mutable {
      for (std::uint64_t i = 0; i < kPerSender; ++i) {
        // Each receiver task runs until the channel closes, which the senders still alive prevent,
        // so every send must count all four.
        EXPECT_EQ(clone.send((static_cast<std::uint64_t>(s) << 32) | i),
                  static_cast<std::size_t>(kReceivers));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The clones went with their threads, so this ends the last sender. Without it the receivers
  // would never see the close and block() below would not return.
  sender.reset();
  for (auto& receiver : receivers) {
    auto seen = receiver.block();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, static_cast<std::uint64_t>(kSenders) * kPerSender);
  }
}

// A listener ends when its stop channel completes, looked at before the next message.
Task<void> listen_until_stopped(BroadcastReceiver<int> messages,
                                OneShotReceiver<std::monostate> stop, std::atomic<int>& delivered) {
  for (;;) {
    if (stop.is_complete()) co_return;
    auto next = co_await first_of(stop.receive(), messages.receive());
    if (next.index() == 0) co_return;
    // An error result, such as a lag notice, is not counted as a delivery.
    if (std::get<1>(next)) delivered.fetch_add(1);
  }
}

TEST(Broadcast, ListenerRacesItsStopChannelAgainstMessages) {
  BroadcastSender<int> sender(16);
  auto [stop, stopped] = make_oneshot<std::monostate>();
  std::atomic<int> delivered{0};
  auto listener = spawn(listen_until_stopped(sender.subscribe(), std::move(stopped), delivered));
  sender.send(1);
  sender.send(2);
  while (delivered.load() < 2) std::this_thread::yield();
  // Sent only after both messages are counted; an earlier stop could end the listener before it
  // had taken them.
  stop.send({});
  ASSERT_TRUE(listener.block().has_value());
  EXPECT_EQ(delivered.load(), 2);
  EXPECT_EQ(sender.receiver_count(), 0u) << "the ended listener gave up its receiver";
}

}  // namespace
}  // namespace platform::runtime
