// KeySpace: the key map of a Store (key to Entry) with the expiry rules every lookup follows.
//
// It carries no lock: the Store holds it behind its `data_mutex_` reader-writer lock; whoever
// works on a KeySpace directly (a script run, a restore) must hold that lock, in write mode
// for every non-const member. The clock is read anew for each expiry test, and only for
// entries that have a deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/table_allocator.h"
#include "halyard/src/store/value.h"

namespace halyard::store {

class KeySpace {
 public:
  using Map = absl::flat_hash_map<Bytes, Entry, BytesHash, BytesEqual,
                                  TableAllocator<std::pair<const Bytes, Entry>>>;

  // The active expiry pass examines at most this many entries that have a deadline.
  static constexpr std::size_t kSweepLimit = 20;

  explicit KeySpace(MonotonicClock clock);

  Instant now() const { return clock_(); }
  bool is_expired(const Entry& entry) const {
    return entry.expires_at.is_set() && entry.is_expired(now());
  }

  // The entry under the key, expired or not; null when absent.
  Entry* find(std::string_view key);
  const Entry* find(std::string_view key) const;
  // The entry when present and live; an expired entry is left in place ("skip").
  const Entry* find_unexpired(std::string_view key) const;
  // The entry when present and live; an expired entry is removed first ("remove first").
  Entry* find_live(std::string_view key);
  // find_live, then the kind test: null when missing, WrongType for a live key of another kind.
  StoreResult<Entry*> find_live_of_kind(std::string_view key, ValueKind kind);
  // As find_live_of_kind, but a missing key first gets the entry that make() builds.
  StoreResult<Entry*> find_or_create(std::string_view key, ValueKind kind, Entry (*make)());

  // Stores the entry under the key, replacing whatever the key held.
  Entry& put(std::string_view key, Entry entry);
  // Removes the key; whether it was present.
  bool erase(std::string_view key);

  // One active expiry pass: walks the table from its first slot, examines up to kSweepLimit
  // entries that have a deadline, and removes those of them that have expired. Keeps no
  // cursor. Gives the number removed.
  std::uint64_t expire_sweep();

  std::size_t size() const { return map_.size(); }
  Map& map() { return map_; }
  const Map& map() const { return map_; }

 private:
  MonotonicClock clock_;
  Map map_;
};

}  // namespace halyard::store
