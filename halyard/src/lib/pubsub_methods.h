// Halyard methods that publish, report on and register pub/sub subscriptions: publish,
// pubsub_channels, pubsub_numsub, pubsub_numpat, _new_subscriber, the four methods that add
// and remove the channels and patterns of one subscriber id, and the start and stop of a
// subscriber's listener (subscriber_listener.h).
//
// Channel and pattern names other than publish's are taken only as bytes-like values: a str
// is refused, whole or as an item.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock;
// each takes only the registry's lock, released before any result object is made. A
// listener is started and registered within its call; it then runs on a runtime worker.
#pragma once

#include <cstdint>

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

struct PublishMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("publish", "channel, message");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct PubsubChannelsMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("pubsub_channels", "pattern=None");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct PubsubNumsubMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("pubsub_numsub", "channels");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct PubsubNumpatMethod {
  static Result<Ref> run(HalyardObject& self);
};

// Gives the id as a plain int, not an awaitable.
struct NewSubscriberMethod {
  static Result<Ref> run(HalyardObject& self);
};

// The subscriber id of the methods below, converted as an unsigned 64-bit int.
struct SubscriberIdParameter {
  struct Typed {
    std::uint64_t id = 0;
  };
  static Result<Typed> convert(const BoundArguments& args);
};

// Starts the subscriber's listener, which puts every published message on `queue` (any
// object with put_nowait); gives an asyncio future resolving to the id.
struct SubscribeListenerMethod : SubscriberIdParameter {
  static constexpr auto kSignature =
      halyard_signature("_subscribe_listener", "subscriber_id, queue");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

// Stops the subscriber's listener and removes its subscriptions at once; gives an asyncio
// future resolving to None when the listener has ended.
struct StopSubscriberListenerMethod : SubscriberIdParameter {
  static constexpr auto kSignature =
      halyard_signature("_stop_subscriber_listener", "subscriber_id");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct SubscribeChannelsMethod : SubscriberIdParameter {
  static constexpr auto kSignature =
      halyard_signature("subscribe_channels", "subscriber_id, channels");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

// An empty list removes every channel of the subscriber.
struct UnsubscribeChannelsMethod : SubscriberIdParameter {
  static constexpr auto kSignature =
      halyard_signature("unsubscribe_channels", "subscriber_id, channels");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct PsubscribePatternsMethod : SubscriberIdParameter {
  static constexpr auto kSignature =
      halyard_signature("psubscribe_patterns", "subscriber_id, patterns");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

// An empty list removes every pattern of the subscriber.
struct PunsubscribePatternsMethod : SubscriberIdParameter {
  static constexpr auto kSignature =
      halyard_signature("punsubscribe_patterns", "subscriber_id, patterns");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

}  // namespace halyard::lib
