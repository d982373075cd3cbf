// Halyard methods that publish, report on and register pub/sub subscriptions: publish,
// pubsub_channels, pubsub_numsub, pubsub_numpat, _new_subscriber, and the four methods that
// add and remove the channels and patterns of one subscriber id.
//
// Channel and pattern names other than publish's are taken only as bytes-like values: a str
// is refused, whole or as an item.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock;
// each takes only the registry's lock, released before any result object is made.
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
