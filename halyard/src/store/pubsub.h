// The pub/sub state of a Store: who subscribed to which channel and glob pattern, the running
// listener of each subscriber, and the broadcast channel every published message travels on.
// The operations on it are members of Store (store.h), implemented in pubsub.cc.
//
// The registry only counts and registers. Every listener receives every message from the
// broadcast channel; which subscriber wants which message is decided by whoever drives the
// listener, not here.
//
// Threading: the registry sits behind the Store's `pubsub` reader-writer lock. The broadcast
// sender may be used by several publishers at once under the read lock; next_subscriber_id is
// advanced atomically under the read lock. The stop flag of a ListenerHandle is shared with its
// listener task, which reads it without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "halyard/src/store/bytes.h"
#include "platform/runtime/broadcast.h"
#include "platform/runtime/oneshot.h"
#include "platform/runtime/scheduler.h"

namespace halyard::store {

using SubscriberId = std::uint64_t;

// One item of the broadcast channel. It names no subscriber.
struct PubSubMessage {
  // "message" for the subscribers of the channel itself, "pmessage" for a pattern subscription.
  std::string kind;
  Bytes channel;
  Bytes data;
  // The pattern that matched, for "pmessage"; none for "message".
  std::optional<Bytes> pattern;

  friend bool operator==(const PubSubMessage&, const PubSubMessage&) = default;
};

using PubSubSender = platform::runtime::BroadcastSender<PubSubMessage>;
using PubSubReceiver = platform::runtime::BroadcastReceiver<PubSubMessage>;
using ListenerStopSender = platform::runtime::OneShotSender<std::monostate>;
using ListenerStopReceiver = platform::runtime::OneShotReceiver<std::monostate>;
using ListenerJoinHandle = platform::runtime::JoinHandle<void>;

// The running listener of one subscriber.
struct ListenerHandle {
  // Set when the listener is stopped; the listener reads it before delivering each message.
  std::shared_ptr<std::atomic<bool>> stop_flag;
  // Sending on it, or dropping it unsent, ends the listener.
  ListenerStopSender stopper;
  // Completes when the listener task has ended; dropping it lets the task run on.
  ListenerJoinHandle join_handle;
};

struct SubscriberIdHash {
  static SubscriberIdHash fresh() noexcept { return SubscriberIdHash{fresh_seed()}; }
  std::size_t operator()(SubscriberId id) const noexcept;

  std::uint64_t seed = 0;
};

using SubscriberSet = absl::flat_hash_set<SubscriberId, SubscriberIdHash>;
using NameSet = absl::flat_hash_set<Bytes, BytesHash, BytesEqual>;

struct PubSubRegistry {
  static constexpr std::size_t kCapacity = 4096;

  PubSubRegistry();

  // Every published message goes here; a send without any receiver is discarded.
  PubSubSender sender{kCapacity};
  // Channel (or pattern) to its subscribers. An entry exists only while its set is not empty,
  // and mirrors subscriber_channels (subscriber_patterns).
  absl::flat_hash_map<Bytes, SubscriberSet, BytesHash, BytesEqual> channels;
  absl::flat_hash_map<Bytes, SubscriberSet, BytesHash, BytesEqual> patterns;
  // Subscriber to its channels (patterns). An entry exists only while its set is not empty.
  absl::flat_hash_map<SubscriberId, NameSet, SubscriberIdHash> subscriber_channels;
  absl::flat_hash_map<SubscriberId, NameSet, SubscriberIdHash> subscriber_patterns;
  absl::flat_hash_map<SubscriberId, ListenerHandle, SubscriberIdHash> listener_stoppers;
  // The next id to hand out; 0 at creation.
  std::atomic<SubscriberId> next_subscriber_id{0};
};

// A name with the subscriber's number of channels plus patterns right after it was handled.
using SubscriptionCounts = std::vector<std::pair<Bytes, std::uint64_t>>;

}  // namespace halyard::store
