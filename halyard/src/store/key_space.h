// KeySpace: the key map of a Store (key to Entry) with the expiry rules every lookup follows,
// and the index of the deadlines that the active expiry pass works from.
//
// It carries no lock: the Store holds it behind its `data_mutex_` reader-writer lock; whoever
// works on a KeySpace directly (a script run, a restore) must hold that lock, in write mode
// for every non-const member. The clock is read anew for each expiry test, and only for
// entries that have a deadline.
//
// Slots: a rule looks its key up once and then works on the slot it found (put_at, retime,
// erase_at), so a command hashes and probes its key once. A slot stays valid until the next
// change of the map's key set (an insertion or a removal of another key).
//
// Deadlines: an entry's deadline is given with it to put() / put_at(), or changed by retime();
// these, erase_at() and the lazy removals keep the DeadlineIndex true to its invariant
// (expiry_index.h), as does replace_all(). Callers must never write Entry::expires_at of an
// entry in the map themselves: the index might then name no item at or before it, and the
// active pass would leave the key to the lazy rules.
//
// Dropped values: a value that a removal or an overwrite drops goes to release_value()
// (value_release.h), which frees a large one on a runtime worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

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
  using Slot = Map::iterator;

  // One round of the active expiry pass handles at most kSweepRoundLimit index items and runs
  // for at most kSweepRoundTime; a pass runs rounds until one ends with nothing due, or
  // kSweepRoundsPerPass rounds have run.
  static constexpr std::size_t kSweepRoundLimit = 1024;
  static constexpr std::chrono::microseconds kSweepRoundTime{500};
  static constexpr std::size_t kSweepRoundsPerPass = 256;
  // Between two rounds the pass waits at most this long for the callers that were waiting for
  // the lock to take it. A woken waiter gets in within microseconds; only one kept out by another
  // holder (a save) takes longer, and the pass could not run its next round meanwhile anyway.
  static constexpr std::chrono::milliseconds kSweepHandOverLimit{10};
  // The table gives back its spare slots only while rebuilding it stays this small: rebuilding
  // costs a walk of every live entry under the lock.
  static constexpr std::size_t kShrinkLimit = 16384;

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

  // The slot of the key, expired or not; end() when absent.
  Slot slot(std::string_view key) { return map_.find(key); }
  // The slot of the key when present and live; an expired entry is removed first.
  Slot live_slot(std::string_view key);
  // The slot of the key, made with an empty String without a deadline when absent; whether it
  // was made. A caller that then decides against storing must erase_at() a made slot.
  std::pair<Slot, bool> slot_for_put(std::string_view key);
  Slot end() { return map_.end(); }

  // Stores the entry, with its deadline, under the key, replacing whatever the key held.
  Entry& put(std::string_view key, Entry entry);
  // The same on a slot of this map.
  Entry& put_at(Slot slot, Entry entry);
  // Gives the present key the deadline (none removes it).
  void retime(Slot slot, Deadline deadline);
  // Removes the key; whether it was present.
  bool erase(std::string_view key);
  void erase_at(Slot slot);
  // Replaces the whole map (a restore) and indexes its deadlines anew, in one sorted build.
  void replace_all(Map entries);
  // The same with the index's items given, in any order. REQUIRES: they cover the entries as
  // the index's invariant says (expiry_index.h), naming the keys of `entries`.
  void replace_all(Map entries, std::vector<DeadlineIndex::Item> items);

  // One round of the active expiry pass: removes the keys whose deadline has passed, earliest
  // first, looking at index items while fewer than `limit` have been handled and `time` has
  // not run out. Entries without a deadline are never looked at.
  struct SweepRound {
    std::uint64_t removed = 0;
    bool limit_reached = false;  // more due items may be waiting
  };
  SweepRound expire_round(std::size_t limit, std::chrono::nanoseconds time);
  // Gives the table's spare slots back when most of them are empty (after mass expiry) and the
  // table is small enough to rebuild at once (kShrinkLimit).
  void release_spare_capacity();

  std::size_t size() const { return map_.size(); }
  // How many entries of the map have a deadline.
  std::size_t timed_count() const { return timed_; }
  const Map& map() const { return map_; }
  const DeadlineIndex& deadlines() const { return deadlines_; }

 private:
  // What the index needs when a key's deadline goes from `before` to `after` (either none).
  void track_deadline(const Bytes& key, Deadline before, Deadline after);
  // Looks at up to `steps` items from the tidy cursor on, dropping surplus ones.
  void tidy(std::size_t steps);
  // Handles one index item against the map: drops it, files it again at its key's later
  // deadline, or removes its key when the key's own deadline has passed at `at`. Whether a key
  // was removed.
  bool settle_item(const DeadlineIndex::Item& item, Instant at, bool remove_due);

  MonotonicClock clock_;
  Map map_;
  DeadlineIndex deadlines_;
  std::size_t timed_ = 0;
  // Where tidy() goes on from: an index position kept as a value, since items come and go.
  DeadlineIndex::Ticks tidy_ticks_ = std::numeric_limits<DeadlineIndex::Ticks>::min();
  const void* tidy_key_ = nullptr;
};

}  // namespace halyard::store
