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
// change of the map's key set (an insertion or a removal of another key) or the next shrink
// step (key_map.h), which no rule runs.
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

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/expiry_index.h"
#include "halyard/src/store/key_map.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/value.h"

namespace halyard::store {

class KeySpace {
 public:
  using Map = KeyMap::Table;
  using Slot = KeyMap::Slot;

  // One round of the active expiry pass handles at most kSweepRoundLimit index items and runs
  // for at most kSweepRoundTime; a pass runs rounds until one ends with nothing due, or
  // kSweepRoundsPerPass rounds have run.
  static constexpr std::size_t kSweepRoundLimit = 1024;
  static constexpr std::chrono::microseconds kSweepRoundTime{500};
  static constexpr std::size_t kSweepRoundsPerPass = 256;
  // A shrink step of the key map (key_map.h) moves at most kShrinkStep entries and runs for at
  // most kShrinkStepTime (a moved entry costs a few cache misses, some 200 to 500 ns); a pass
  // runs at most kShrinkStepsPerPass of them, each under the write lock on its own.
  static constexpr std::size_t kShrinkStep = 2048;
  static constexpr std::chrono::microseconds kShrinkStepTime{500};
  static constexpr std::size_t kShrinkStepsPerPass = 32;
  // Between two rounds (or shrink steps) the pass waits at most this long for the callers that
  // were waiting for the lock to take it. A caller waits for a round awake (key_map_lock.h) and
  // gets in within microseconds; only one kept out by another holder (a save) takes longer, and
  // the pass could not run its next round meanwhile anyway.
  static constexpr std::chrono::milliseconds kSweepHandOverLimit{10};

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
  // See KeyMap::find_each: visit(slot) for each key, expired or not; visit may erase_at() or
  // take_at() that slot.
  template <class Key, class Visit>
  void find_each(std::span<const Key> keys, Visit visit) {
    map_.find_each(keys, visit);
  }
  // The slot of the key when present and live; an expired entry is removed first.
  Slot live_slot(std::string_view key);
  // The slot of the key, made with an empty String without a deadline when absent; whether it
  // was made. A caller that then decides against storing must erase_at() a made slot.
  KeyMap::SlotForPut slot_for_put(std::string_view key);
  Slot end() { return map_.end(); }

  // Stores the entry, with its deadline, under the key, replacing whatever the key held.
  Entry& put(std::string_view key, Entry entry);
  // The same on a slot of this map.
  Entry& put_at(const Slot& slot, Entry entry);
  // Gives the present key the deadline (none removes it).
  void retime(const Slot& slot, Deadline deadline);
  // Removes the key; whether it was present.
  bool erase(std::string_view key);
  void erase_at(const Slot& slot);
  // Removes the key and gives its value, unfreed, for a caller that frees it after giving the
  // lock back (release_value or release_values).
  ValueData take_at(const Slot& slot);
  // The same, giving the key's name unfreed too (KeyMap::take_key).
  struct Taken {
    Bytes key;
    ValueData value;
  };
  Taken take_entry_at(const Slot& slot);
  // Replaces the whole map (a restore) and indexes its deadlines anew, in one sorted build.
  // `strings` are the slabs the entries' names and short String values were made in
  // (KeyMap::assign); none given, they stay where they were made.
  void replace_all(Map entries, HeldSlabs strings = {});
  // The same with the index's items given, in any order. REQUIRES: they cover the entries as
  // the index's invariant says (expiry_index.h), naming the keys of `entries`.
  void replace_all(Map entries, std::vector<DeadlineIndex::Item> items, HeldSlabs strings);

  // The bytes of a String value to store in an entry here: in the key map's slabs when short
  // enough (ElementSlabs::adopt), so that they go back there with the key. Every String stored
  // in an entry passes here.
  Bytes string_for_entry(Bytes bytes) { return map_.strings().adopt(std::move(bytes)); }
  Bytes string_for_entry(std::string_view bytes) { return map_.strings().make(bytes); }

  // What a round takes out, kept for its caller to free once it has given the lock back: the
  // removed keys' values (freeing a value costs a cache miss or more per element, which the
  // count of items does not bound), a reference to the name of every key whose index item the
  // round handled, so that no name's last reference goes under the lock, and the index's tree
  // nodes given back meanwhile. A round then makes no call into the system allocator to free,
  // whose lock another thread may hold for long.
  struct RoundDrops {
    std::vector<ValueData> values;
    std::vector<Bytes> names;
    FreedNodes nodes;

    // Room for a round of `items` items, so that a round allocates nothing.
    void reserve(std::size_t items);
    // Frees what is held (a large value on a worker, see value_release.h), keeping the room.
    void release() noexcept;
  };
  // One round of the active expiry pass: removes the keys whose deadline has passed, earliest
  // first, looking at index items while fewer than `limit` have been handled and `time` has
  // not run out. Entries without a deadline are never looked at. What it removes goes to
  // `dropped`, unfreed.
  struct SweepRound {
    std::uint64_t removed = 0;
    bool limit_reached = false;  // more due items may be waiting
  };
  SweepRound expire_round(std::size_t limit, std::chrono::nanoseconds time, RoundDrops& dropped);
  // The same, freeing the dropped values at once: for callers that hold the lock anyway.
  SweepRound expire_round(std::size_t limit, std::chrono::nanoseconds time);
  // One step of giving the key map's spare slots back (KeyMap::shrink_step), moving at most
  // `limit` entries and stopping early once `time` has run out. A move makes the keys' names
  // anew (key_map.h); after it, steps walk the index before the old slabs go (see old_strings_).
  KeyMap::ShrinkStep shrink_step(std::size_t limit, std::chrono::nanoseconds time,
                                 KeyMap::Table& fresh);
  KeyMap::ShrinkStep shrink_step(std::size_t limit) {
    KeyMap::Table fresh = map_.new_table();
    return shrink_step(limit, std::chrono::hours(24), fresh);
  }
  // Whether shrink_step() may have work, judged without the lock (KeyMap::may_have_spare).
  bool may_have_spare() const {
    return map_.may_have_spare() || clearing_index_.load(std::memory_order_relaxed);
  }
  // Whether a move, or the walk of the index after it, is under way: the next step goes on.
  bool compacting() const { return map_.moving() || old_strings_.has_value(); }
  // Whether the next shrink step starts a move.
  bool move_due() const { return !old_strings_ && map_.move_due(); }

  std::size_t size() const { return map_.size(); }
  // How many entries of the map have a deadline.
  std::size_t timed_count() const { return timed_; }
  const KeyMap& map() const { return map_; }
  const DeadlineIndex& deadlines() const { return deadlines_; }
  // See DeadlineIndex::take_freed_nodes.
  FreedNodes take_freed_index_nodes() noexcept { return deadlines_.take_freed_nodes(); }

 private:
  // The value of the slot's entry, which has no deadline afterwards; the entry stays.
  ValueData take_value(const Slot& slot);
  // What the index needs when a key's deadline goes from `before` to `after` (either none).
  void track_deadline(const Bytes& key, Deadline before, Deadline after);
  // Looks at up to `steps` items from the tidy cursor on, dropping surplus ones.
  void tidy(std::size_t steps);
  // Tidies after `changes` filings or removals, while the surplus exceeds its bound (see
  // track_deadline).
  void tidy_when_surplus(std::size_t changes = 1) {
    if (deadlines_.size() > 2 * timed_ + DeadlineIndex::kSurplusSlack) tidy(4 * changes);
  }
  // A moved key's name is made anew: its deadline's item names the new one. It does not tidy,
  // as the key still has its old name meanwhile; the shrink step tidies after its batch.
  void file_renamed(const Bytes& before, const Bytes& now, const Entry& entry);
  // Walks the index from `old_strings_at_` on, looking at up to `limit` items until `stop`,
  // dropping those that name a block of the old slabs; hands these out once the walk ends.
  void clear_index_of_old_strings(std::size_t limit, Instant stop, KeyMap::ShrinkStep& step);
  // Handles one index item against the map: drops it, files it again at its key's later
  // deadline, or, given `dropped`, removes its key when the key's own deadline has passed at
  // `at`, appending the key's value to `dropped` (and, given it, the item's key name whatever
  // happens). Whether a key was removed.
  bool settle_item(const DeadlineIndex::Item& item, Instant at, RoundDrops* dropped);

  MonotonicClock clock_;
  KeyMap map_;
  DeadlineIndex deadlines_;
  std::size_t timed_ = 0;
  // Where tidy() goes on from.
  DeadlineIndex::Cursor tidy_at_;
  // The slabs of a finished move's old table, while index items may still name their blocks:
  // each such item is surplus (no key of the map has its name there any more), and a walk of
  // the whole index in shrink steps drops them, so that no item keeps the old slabs for good.
  // Until it ends no new move starts, and the old slabs are not given up, so that a name the
  // index lets go of under the lock frees nothing there.
  std::optional<HeldSlabs> old_strings_;
  DeadlineIndex::Cursor old_strings_at_;
  // Whether old_strings_ is held, for may_have_spare().
  std::atomic<bool> clearing_index_{false};
};

}  // namespace halyard::store
