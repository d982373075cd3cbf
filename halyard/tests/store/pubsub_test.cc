/*
 * Exercises the store's publish and subscribe registry, from subscribing under a numeric id
 * through publishing to stopping the listener registered for that id. Tests of delivery take a
 * receiver first, then publish, then drain it, because a receiver holds only what is published
 * after its creation. Tests of stopping hand the store a listener handle and watch the other ends
 * of it, a shared flag and a one-shot channel.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "halyard/tests/store/test_store.h"
#include "platform/runtime/oneshot.h"
#include "platform/runtime/scheduler.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;
using platform::runtime::RecvError;

using Counts = std::vector<std::pair<std::string, std::uint64_t>>;

// Turns the answers into plain pairs that compare with literals, keeping their order and any
// repeated names, since both are part of what the tests check.
Counts counts(const SubscriptionCounts& answers) {
  Counts out;
  for (const auto& [name, count] : answers) out.emplace_back(name.to_string(), count);
  return out;
}

// Every message the receiver holds now, as "kind pattern channel data".
std::vector<std::string> drain(PubSubReceiver& receiver) {
  std::vector<std::string> seen;
  for (;;) {
    auto message = receiver.try_receive();
    if (!message) {
      // Running empty is the expected end of the loop. Any other error fails the test, but the
      // messages read so far are still returned.
      EXPECT_EQ(message.error().kind, RecvError::Kind::kEmpty);
      return seen;
    }
    // A message without a pattern shows "-" in that place, so a direct delivery reads "message -
    // news hello" and a pattern one "pmessage n* news hello".
    seen.push_back(message->kind + " " + (message->pattern ? message->pattern->to_string() : "-") +
                   " " + message->channel.to_string() + " " + message->data.to_string());
  }
}

// A listener stand-in: its task has ended already; the test reads its stop channel.
struct FakeListener {
  // Shared with the handle, so the test can still read it after the store has consumed or dropped
  // the handle.
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  // Empty until handle() has run, so a test must call that before it looks here.
  std::optional<ListenerStopReceiver> stop_receiver;

  // Call it once per listener: another call replaces the receiver, and the test could no longer
  // observe the first handle's channel. The sender moves into the handle, so dropping the handle
  // unsent ends the channel without a value.
  ListenerHandle handle() {
    auto [sender, receiver] = platform::runtime::make_oneshot<std::monostate>();
    stop_receiver.emplace(std::move(receiver));
    return ListenerHandle{stop_flag, std::move(sender), platform::runtime::spawn_call([] {})};
  }
};

using PubSubTest = StoreTest;

TEST_F(PubSubTest, SubscriberIdsCountUpFromZero) {
  EXPECT_EQ(store.new_subscriber(), 0u);
  EXPECT_EQ(store.new_subscriber(), 1u);
  Store other;
  // A second store starts from zero again, so the counter belongs to the store and not to the
  // process.
  EXPECT_EQ(other.new_subscriber(), 0u);
}

TEST_F(PubSubTest, SubscribeAnswersTheRunningCount) {
  // Channels and patterns share one count per subscriber: two channels, then "n*" makes 3 and "c"
  // makes 4. The repeated "c" and the already held "a" are still answered, with the count
  // unchanged at 4.
  EXPECT_EQ(counts(store.subscribe_channels(7, list({"a", "b"}))), (Counts{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(counts(store.psubscribe_patterns(7, list({"n*"}))), (Counts{{"n*", 3}}));
  EXPECT_EQ(counts(store.subscribe_channels(7, list({"c", "c", "a"}))),
            (Counts{{"c", 4}, {"c", 4}, {"a", 4}}));
}

TEST_F(PubSubTest, UnsubscribeWithoutNamesRemovesEveryChannel) {
  store.subscribe_channels(1, list({"a", "b", "shared"}));
  store.psubscribe_patterns(1, list({"p*"}));
  store.subscribe_channels(2, list({"shared"}));

  // An empty list means every channel. Subscriber 1 holds three channels and one pattern, so the
  // counts fall from 4 to 3, 2 and 1, and the pattern stays.
  auto answers = counts(store.unsubscribe_channels(1, {}));
  ASSERT_EQ(answers.size(), 3u);
  std::vector<std::uint64_t> remaining;
  for (const auto& [name, count] : answers) remaining.push_back(count);
  EXPECT_EQ(remaining, (std::vector<std::uint64_t>{3, 2, 1}));
  // The order in which the names are removed is not fixed, so they are sorted before being
  // compared; only the counts have a set order.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers[0].first + answers[1].first + answers[2].first, "abshared");

  EXPECT_EQ(texts(store.pubsub_channels(std::nullopt)), (std::vector<std::string>{"shared"}));
  EXPECT_TRUE(store.unsubscribe_channels(3, {}).empty());
}

TEST_F(PubSubTest, UnsubscribeOfAnUnknownNameKeepsTheCount) {
  store.subscribe_channels(1, list({"a"}));
  // A name that isn't held gets an answer with the current count: 1 for "zz" while "a" is held,
  // then 0 for "a" and 0 again for its repeat.
  EXPECT_EQ(counts(store.unsubscribe_channels(1, list({"zz", "a", "a"}))),
            (Counts{{"zz", 1}, {"a", 0}, {"a", 0}}));
  store.psubscribe_patterns(1, list({"x*", "y*"}));
  EXPECT_EQ(counts(store.punsubscribe_patterns(1, list({"q*", "x*"}))),
            (Counts{{"q*", 2}, {"x*", 1}}));
  EXPECT_EQ(store.pubsub_numpat(), 1u);
}

TEST_F(PubSubTest, PublishSendsPatternMessagesFirstAndCountsEverySubscription) {
  PubSubReceiver receiver = store.pubsub_receiver();
  store.subscribe_channels(1, list({"news"}));
  store.subscribe_channels(2, list({"news"}));
  store.psubscribe_patterns(1, list({"n*"}));

  // The result counts subscriptions, two direct and one by pattern, while the receiver gets one
  // message for the channel and one for the pattern, however many subscribers share them.
  EXPECT_EQ(store.publish(b("news"), b("hello")), 3);
  EXPECT_EQ(drain(receiver),
            (std::vector<std::string>{"pmessage n* news hello", "message - news hello"}));
}

TEST_F(PubSubTest, PublishToAChannelOnlyPatternsCoverSendsNoChannelMessage) {
  PubSubReceiver receiver = store.pubsub_receiver();
  store.psubscribe_patterns(1, list({"n*", "*s"}));
  store.psubscribe_patterns(2, list({"n*"}));

  // "n*" is held twice and "*s" once, which makes 3, yet only two messages are sent. Their order
  // is not fixed, hence the sort below.
  EXPECT_EQ(store.publish(b("news"), b("x")), 3);
  auto seen = drain(receiver);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"pmessage *s news x", "pmessage n* news x"}));

  EXPECT_EQ(store.publish(b("other"), b("y")), 0);
  EXPECT_TRUE(drain(receiver).empty());
}

TEST_F(PubSubTest, PublishCountsSubscriptionsWithoutAnyReceiver) {
  store.subscribe_channels(1, list({"c"}));
  store.psubscribe_patterns(1, list({"?"}));
  // The count comes from the subscriptions and not from deliveries, so it is 2 with nobody
  // receiving.
  EXPECT_EQ(store.publish(b("c"), b("x")), 2);
}

TEST_F(PubSubTest, ReceiverSeesMessagesInPublishOrderFromItsCreationOn) {
  store.subscribe_channels(1, list({"c"}));
  store.publish(b("c"), b("before"));
  PubSubReceiver receiver = store.pubsub_receiver();
  for (int i = 0; i < 5; ++i) store.publish(b("c"), b(std::to_string(i)));
  EXPECT_EQ(drain(receiver),
            (std::vector<std::string>{"message - c 0", "message - c 1", "message - c 2",
                                      "message - c 3", "message - c 4"}));
}

TEST_F(PubSubTest, NumsubCountsDirectSubscribersOnly) {
  store.subscribe_channels(1, list({"a"}));
  store.subscribe_channels(2, list({"a"}));
  store.psubscribe_patterns(3, list({"b*"}));
  store.psubscribe_patterns(4, list({"b*", "c*"}));
  EXPECT_EQ(counts(store.pubsub_numsub(list({"a", "b", "a"}))),
            (Counts{{"a", 2}, {"b", 0}, {"a", 2}}));
  // Subscriptions are counted and not distinct patterns: "b*" twice and "c*" once give 3.
  EXPECT_EQ(store.pubsub_numpat(), 3u);
}

TEST_F(PubSubTest, ChannelsAreSortedByTheirBytesAndFilteredByPattern) {
  // The byte 0xFF has to sort last; compared as a signed char it would be -1 and come first.
  store.subscribe_channels(1, list({"b", "ab", "\xFF", "a"}));
  store.psubscribe_patterns(1, list({"pattern*"}));
  EXPECT_EQ(texts(store.pubsub_channels(std::nullopt)),
            (std::vector<std::string>{"a", "ab", "b", "\xFF"}));
  EXPECT_EQ(texts(store.pubsub_channels("a*")), (std::vector<std::string>{"a", "ab"}));
}

TEST_F(PubSubTest, StopListenerWithoutListenerStillRemovesSubscriptions) {
  store.subscribe_channels(1, list({"a"}));
  store.psubscribe_patterns(1, list({"p*"}));
  EXPECT_FALSE(store.stop_listener(1).has_value());
  EXPECT_TRUE(store.pubsub_channels(std::nullopt).empty());
  EXPECT_EQ(store.pubsub_numpat(), 0u);
}

TEST_F(PubSubTest, StopListenerSetsTheFlagAndSendsOnTheStopChannel) {
  FakeListener listener;
  store.register_listener(1, listener.handle());
  store.subscribe_channels(1, list({"a"}));

  auto join_handle = store.stop_listener(1);
  ASSERT_TRUE(join_handle.has_value());
  EXPECT_TRUE(join_handle->block().has_value());
  EXPECT_TRUE(listener.stop_flag->load());
  // A received value means the store sent the stop; a sender dropped without sending would give an
  // empty optional.
  EXPECT_EQ(listener.stop_receiver->block_receive(),
            std::optional<std::monostate>(std::monostate{}));
  EXPECT_TRUE(store.pubsub_channels(std::nullopt).empty());
  EXPECT_FALSE(store.stop_listener(1).has_value()) << "the handle left the registry";
}

TEST_F(PubSubTest, RegisteringASecondListenerDropsTheFirstUnstopped) {
  FakeListener first;
  FakeListener second;
  store.register_listener(1, first.handle());
  store.register_listener(1, second.handle());

  // Asserted before the blocking receive, so that a sender still held somewhere fails the test
  // instead of hanging it.
  ASSERT_TRUE(first.stop_receiver->is_complete());
  EXPECT_EQ(first.stop_receiver->block_receive(), std::nullopt);
  EXPECT_FALSE(first.stop_flag->load());

  store.stop_listener(1);
  EXPECT_TRUE(second.stop_flag->load());
  EXPECT_EQ(second.stop_receiver->block_receive(), std::optional<std::monostate>(std::monostate{}));
}

TEST_F(PubSubTest, CloseStopsListenersWakesWaitersAndLeavesTheRestUsable) {
  FakeListener listener;
  store.register_listener(1, listener.handle());
  store.subscribe_channels(1, list({"with-listener"}));
  store.subscribe_channels(2, list({"without"}));
  // Armed before close(), so that the wakeup it causes is the one these waiters see.
  auto list_waiter = store.list_wakeup()->arm();
  auto stream_waiter = store.stream_wakeup()->arm();

  EXPECT_FALSE(store.is_shut_down());
  store.close();

  EXPECT_TRUE(store.is_shut_down());
  EXPECT_TRUE(list_waiter.fired());
  EXPECT_TRUE(stream_waiter.fired());
  EXPECT_TRUE(listener.stop_flag->load());
  // Closing removes the subscriptions of subscriber 1, which has a listener; subscriber 2 has none
  // registered and keeps its channel, so the publish below still counts 1.
  EXPECT_EQ(texts(store.pubsub_channels(std::nullopt)), (std::vector<std::string>{"without"}));
  EXPECT_EQ(store.publish(b("without"), b("x")), 1);
  EXPECT_TRUE(store.set("k", b("v")));
  EXPECT_EQ(text(store.get("k").value()), "v");
}

}  // namespace
}  // namespace halyard::store::testing
