// KeySpace: the key map of a Store (key to Entry) with the expiry rules every lookup follows,
// and the index of the deadlines that the active expiry pass works from.
//
// It carries no lock: the Store holds it behind its `data_mutex_` reader-writer lock; whoever
// works on a KeySpace directly (a script run, a restore) must hold that lock, in write mode
// for every non-const member. The clock is read anew for each expiry test, and only for
// entries that have a deadline.
//
// Deadlines: an entry's deadline is given with it to put(), or changed by set_deadline(); both
// keep the DeadlineIndex in step with the map, as do erase(), the lazy removals and
// replace_all(). Callers must never write Entry::expires_at of an entry in the map themselves:
// the index would no longer name it, and the active pass would leave it to the lazy rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/expiry_index.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/table_allocator.h"
#include "halyard/src/store/value.h"

namespace halyard::store {

class KeySpace {
 public:
  using Map = absl::flat_hash_map<Bytes, Entry, BytesHash, BytesEqual,
                                  TableAllocator<std::pair<const Bytes, Entry>>>;

  // One round of the active expiry pass removes at most this many expired keys; a pass runs
  // rounds until one removes fewer, or kSweepRoundsPerPass rounds have run.
  static constexpr std::size_t kSweepRoundLimit = 256;
  static constexpr std::size_t kSweepRoundsPerPass = 256;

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

  // Stores the entry, with its deadline, under the key, replacing whatever the key held.
  Entry& put(std::string_view key, Entry entry);
  // Gives the present key the deadline (none removes it); false when the key is absent.
  bool set_deadline(std::string_view key, Deadline deadline);
  // Removes the key; whether it was present.
  bool erase(std::string_view key);
  // Replaces the whole map (a restore) and indexes its deadlines anew.
  void replace_all(Map entries);

  // One round of the active expiry pass: removes the keys whose deadline has passed, earliest
  // deadline first, at most `limit` of them. Entries without a deadline are never looked at.
  struct SweepRound {
    std::uint64_t removed = 0;
    bool limit_reached = false;  // more expired keys may be waiting
  };
  SweepRound expire_round(std::size_t limit);
  // Gives the table's spare slots back when most of them are empty (after mass expiry).
  void release_spare_capacity();

  std::size_t size() const { return map_.size(); }
  const Map& map() const { return map_; }
  const DeadlineIndex& deadlines() const { return deadlines_; }

 private:
  void forget_deadline(const Map::iterator& it) {
    deadlines_.remove(it->second.expires_at, it->first);
  }

  MonotonicClock clock_;
  Map map_;
  DeadlineIndex deadlines_;
};

}  // namespace halyard::store
