// Lookups and copies shared by the stream operations of stream.cc, stream_groups.cc and
// stream_claims.cc. Internal to the store.
//
// Threading: the caller holds the key space's write lock.
#pragma once

#include <string_view>

#include "halyard/src/store/key_space.h"
#include "halyard/src/store/stream.h"

namespace halyard::store {

// The live stream under the key, null when the key is missing (an expired key is removed
// first); WrongType for another kind.
StoreResult<StreamValue*> live_stream(KeySpace& data, std::string_view key);

struct StreamAndGroup {
  StreamValue* stream;
  ConsumerGroup* group;
};

// The live stream and its group; NoGroup (key, group) when the key or the group is missing.
StoreResult<StreamAndGroup> live_group(KeySpace& data, std::string_view key,
                                       std::string_view group);

// Takes the id out of the pending map of every consumer of the group. A delivery or a claim
// does this before it gives the id to its consumer, so that an id is pending under one
// consumer at most.
void release_pending(ConsumerGroup& group, StreamId id);

// The entry under the id, or none when the log no longer holds it.
std::optional<StreamEntry> copy_entry(const StreamValue& stream, StreamId id);

}  // namespace halyard::store
