// The pub/sub operations of the Store: subscriptions, counts, PUBLISH and the listener
// registry, all under the registry's own lock.
#include <algorithm>

#include "absl/hash/hash.h"
#include "halyard/src/store/glob.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

// The seed is mixed in with the id, so hashers with different seeds place the same ids
// differently.
std::size_t SubscriberIdHash::operator()(SubscriberId id) const noexcept {
  return absl::HashOf(seed, id);
}

// Every map takes its hasher here because the hasher is fixed at construction. The bucket count of
// 0 leaves the table unallocated until the first insert.
PubSubRegistry::PubSubRegistry()
    : channels(0, BytesHash::fresh()),
      patterns(0, BytesHash::fresh()),
      subscriber_channels(0, SubscriberIdHash::fresh()),
      subscriber_patterns(0, SubscriberIdHash::fresh()),
      listener_stoppers(0, SubscriberIdHash::fresh()) {}

namespace {

using NameIndex = absl::flat_hash_map<Bytes, SubscriberSet, BytesHash, BytesEqual>;
using SubscriberIndex = absl::flat_hash_map<SubscriberId, NameSet, SubscriberIdHash>;

// Gives 0 for an id without an entry. Takes no lock, so the caller must hold pubsub_mutex_.
std::uint64_t set_size(const SubscriberIndex& index, SubscriberId id) {
  const auto it = index.find(id);
  return it == index.end() ? 0 : it->second.size();
}

// Channels and patterns count together: a subscriber with two channels and one pattern gets 3.
std::uint64_t subscription_count(const PubSubRegistry& registry, SubscriberId id) {
  return set_size(registry.subscriber_channels, id) + set_size(registry.subscriber_patterns, id);
}

// Removes the subscriber from the name's set, dropping the name's entry once it is empty.
void forget_subscriber(NameIndex& index, const Bytes& name, SubscriberId id) {
  const auto it = index.find(name);
  if (it == index.end()) return;
  it->second.erase(id);
  // Keeps the rule that a listed name has at least one subscriber. pubsub_channels() relies on it,
  // as it lists every key without looking at the set.
  if (it->second.empty()) index.erase(it);
}

// Removes every subscription the subscriber holds in one of the two mirrored pairs of maps.
void forget_all(NameIndex& by_name, SubscriberIndex& by_subscriber, SubscriberId id) {
  // Extracting removes the subscriber's side and keeps its name set alive in the node while the
  // loop edits the other map. An unknown id changes nothing.
  const auto node = by_subscriber.extract(id);
  if (node.empty()) return;
  for (const Bytes& name : node.mapped()) forget_subscriber(by_name, name, id);
}

// One of the two mirrored pairs of maps: channels or patterns.
struct Subscriptions {
  NameIndex& by_name;
  SubscriberIndex& by_subscriber;
};

Subscriptions subscriptions_of(PubSubRegistry& registry, bool patterns) {
  if (patterns) return {registry.patterns, registry.subscriber_patterns};
  return {registry.channels, registry.subscriber_channels};
}

}  // namespace

SubscriberId Store::new_subscriber() {
  std::shared_lock lock(pubsub_mutex_);
  return pubsub_.next_subscriber_id.fetch_add(1, std::memory_order_relaxed);
}

// Updates both maps for each name under one exclusive lock, so no reader sees them disagree. A
// repeated name is absorbed by the sets but still answered: a new subscriber asking for a, b, a
// gets the counts 1, 2, 2.
SubscriptionCounts Store::add_subscriptions(SubscriberId id, std::span<const Bytes> names,
                                            bool patterns) {
  std::unique_lock lock(pubsub_mutex_);
  auto [by_name, by_subscriber] = subscriptions_of(pubsub_, patterns);
  SubscriptionCounts answers;
  answers.reserve(names.size());
  for (const Bytes& name : names) {
    // The set is built with its own hasher only when the name is new; an existing set is kept and
    // just gains the id.
    by_name.try_emplace(name, 0, SubscriberIdHash::fresh()).first->second.insert(id);
    by_subscriber.try_emplace(id, 0, BytesHash::fresh()).first->second.insert(name);
    answers.emplace_back(name, subscription_count(pubsub_, id));
  }
  return answers;
}

SubscriptionCounts Store::remove_subscriptions(SubscriberId id, std::span<const Bytes> names,
                                               bool patterns) {
  std::unique_lock lock(pubsub_mutex_);
  auto [by_name, by_subscriber] = subscriptions_of(pubsub_, patterns);
  // This iterator stays valid through the loop because nothing there inserts into or erases from
  // by_subscriber itself, only from the set inside the entry.
  const auto own = by_subscriber.find(id);
  std::vector<Bytes> all;
  if (names.empty() && own != by_subscriber.end()) {
    // An empty request means every name held. The names are copied because the loop erases from
    // this very set, and the copy lives outside the block because the span points into it.
    all.assign(own->second.begin(), own->second.end());
    names = all;
  }
  SubscriptionCounts answers;
  answers.reserve(names.size());
  for (const Bytes& name : names) {
    forget_subscriber(by_name, name, id);
    // Erased before counting, so each answer shows what remains: dropping channels a and b while
    // holding one pattern gives 2, then 1. A name not held is answered with the count unchanged.
    if (own != by_subscriber.end()) own->second.erase(name);
    answers.emplace_back(name, subscription_count(pubsub_, id));
  }
  // Left until after the loop, since erasing the entry earlier would invalidate the iterator.
  if (own != by_subscriber.end() && own->second.empty()) by_subscriber.erase(own);
  return answers;
}

SubscriptionCounts Store::subscribe_channels(SubscriberId id, std::span<const Bytes> channels) {
  return add_subscriptions(id, channels, false);
}

SubscriptionCounts Store::psubscribe_patterns(SubscriberId id, std::span<const Bytes> patterns) {
  return add_subscriptions(id, patterns, true);
}

SubscriptionCounts Store::unsubscribe_channels(SubscriberId id, std::span<const Bytes> channels) {
  return remove_subscriptions(id, channels, false);
}

SubscriptionCounts Store::punsubscribe_patterns(SubscriberId id, std::span<const Bytes> patterns) {
  return remove_subscriptions(id, patterns, true);
}

SubscriptionCounts Store::pubsub_numsub(std::span<const Bytes> channels) const {
  std::shared_lock lock(pubsub_mutex_);
  SubscriptionCounts answers;
  answers.reserve(channels.size());
  for (const Bytes& channel : channels) {
    const auto it = pubsub_.channels.find(channel);
    answers.emplace_back(channel, it == pubsub_.channels.end() ? 0 : it->second.size());
  }
  return answers;
}

std::vector<Bytes> Store::pubsub_channels(std::optional<std::string_view> pattern) const {
  std::vector<Bytes> names;
  {
    std::shared_lock lock(pubsub_mutex_);
    for (const auto& [channel, subscribers] : pubsub_.channels) {
      if (!pattern || glob_match(*pattern, channel)) names.push_back(channel);
    }
  }
  // Hash map order is arbitrary, so sorting makes the answer repeatable. It works on copies, after
  // the lock is released.
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t Store::pubsub_numpat() const {
  std::shared_lock lock(pubsub_mutex_);
  std::uint64_t count = 0;
  // Counts subscriptions, not distinct patterns: two subscribers on one pattern add 2.
  for (const auto& [pattern, subscribers] : pubsub_.patterns) count += subscribers.size();
  return count;
}

// Sends one message per matching pattern and one for the channel itself, however many subscribers
// each has, but returns the subscriber total. With 2 direct subscribers and one matching pattern
// held by 3, it sends two messages and returns 5. A subscriber reached both ways counts twice.
std::int64_t Store::publish(const Bytes& channel, const Bytes& data) {
  std::shared_lock lock(pubsub_mutex_);
  const auto direct = pubsub_.channels.find(channel);
  const std::uint64_t subscribers = direct == pubsub_.channels.end() ? 0 : direct->second.size();
  std::uint64_t matched = 0;
  for (const auto& [pattern, pattern_subscribers] : pubsub_.patterns) {
    if (!glob_match(pattern, channel)) continue;
    pubsub_.sender.send(PubSubMessage{"pmessage", channel, data, pattern});
    matched += pattern_subscribers.size();
  }
  if (subscribers > 0) pubsub_.sender.send(PubSubMessage{"message", channel, data, std::nullopt});
  return static_cast<std::int64_t>(subscribers + matched);
}

PubSubReceiver Store::pubsub_receiver() const {
  std::shared_lock lock(pubsub_mutex_);
  return pubsub_.sender.subscribe();
}

PubSubSender Store::publish_handle() const {
  std::shared_lock lock(pubsub_mutex_);
  return pubsub_.sender;
}

void Store::register_listener(SubscriberId id, ListenerHandle handle) {
  std::unique_lock lock(pubsub_mutex_);
  pubsub_.listener_stoppers.insert_or_assign(id, std::move(handle));
}

std::optional<ListenerJoinHandle> Store::stop_listener(SubscriberId id) {
  std::unique_lock lock(pubsub_mutex_);
  std::optional<ListenerJoinHandle> join_handle;
  if (auto node = pubsub_.listener_stoppers.extract(id); !node.empty()) {
    ListenerHandle& handle = node.mapped();
    // The flag is set before the wake-up is sent, so a listener that wakes and checks it can see
    // the stop.
    handle.stop_flag->store(true, std::memory_order_release);
    handle.stopper.send(std::monostate{});
    // Handed to the caller instead of joined here, where waiting would hold the registry lock.
    join_handle.emplace(std::move(handle.join_handle));
  }
  // Runs even when no listener was registered, so the subscriptions go either way.
  forget_all(pubsub_.channels, pubsub_.subscriber_channels, id);
  forget_all(pubsub_.patterns, pubsub_.subscriber_patterns, id);
  return join_handle;
}

}  // namespace halyard::store
