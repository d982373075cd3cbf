// KeyMap: the table of a KeySpace (key to Entry), which gives its spare capacity back in steps.
//
// A hash table keeps the capacity of its peak: erasing never makes it smaller, and rebuilding
// it smaller at once walks every live entry under the lock. So when removals leave the table
// under a quarter full, its entries move to a new table sized for them, at most a given number
// per shrink_step(). While a move is under way the map has two tables: the new `primary_`,
// which receives every new key, and the old `draining_`, which only loses entries. A key is in
// exactly one of them. A lookup that misses in the primary table looks in the draining one only
// while that holds entries, so outside a move a lookup pays one predictable branch. Walking the
// map visits the primary table, then the draining one: every key once.
//
// Slots: a Slot names an entry in either table, and stays valid until the next change of the
// map's key set (an insertion, a removal of another key) or the next shrink step, which moves
// entries. Moving an entry gives its key a new identity (its Bytes block, bytes.h) when its name
// is made anew in the new slabs (see Strings).
//
// Strings: the map keeps its key names, and the String values of its entries that are short
// enough (ElementSlabs::kLargestString), in slabs of its own (element_slabs.h), so that dropping
// millions of small keys gives the system allocator no small blocks back, one by one, to merge
// later under its lock. A name enters them at the one insertion, find_or_make(), and a map given
// whole (assign()) comes with the slabs its names were made in. A removed key's slots are kept for
// the map's next strings; the slabs go whole with the map or with a map that replaces it, once no
// block of theirs is held elsewhere (a reply, a name on its way to be freed).
// A move compacts them: the new table comes with new slabs, which take every new key, and each
// entry's name and short String value are made anew there as the entry moves. So a moved key's
// identity changes: the move tells its caller of each such key (Renamed), for whatever names
// keys by identity. The step that ends the move hands the old slabs out whole (ShrinkStep::
// spent_strings), for the caller to give up once nothing it keeps names their blocks.
//
// Threading: no lock of its own; the KeySpace's owner holds the key map's lock around every
// member, in write mode for the non-const ones, except may_have_spare(), which any thread may
// call without the lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/functional/function_ref.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/element_slabs.h"
#include "halyard/src/store/table_allocator.h"
#include "halyard/src/store/value.h"

namespace halyard::store {

// The key of a lookup, given with a hash, that compares with no stored key but notes the last one
// it would compare with, whose block the caller then starts bringing into the cache
// (KeyMap::find_each).
struct StoredKeyProbe {
  mutable const void* met = nullptr;
};

// The key map's comparison: BytesEqual, and a StoredKeyProbe that matches nothing.
struct KeyEqual : BytesEqual {
  using BytesEqual::operator();
  bool operator()(const Bytes& stored, const StoredKeyProbe& probe) const noexcept {
    probe.met = stored.identity();
    return false;
  }
};

class KeyMap {
 public:
  using Table = absl::flat_hash_map<Bytes, Entry, BytesHash, KeyEqual,
                                    TableAllocator<std::pair<const Bytes, Entry>>>;
  using value_type = Table::value_type;

  // A table of at most this capacity keeps its slots: rebuilding it would give back little.
  static constexpr std::size_t kSmallTable = 1024;

  class Slot {
   public:
    value_type& operator*() const { return *at_; }
    value_type* operator->() const { return &*at_; }
    friend bool operator==(const Slot& a, const Slot& b) {
      return a.draining_ == b.draining_ && a.at_ == b.at_;
    }

   private:
    friend class KeyMap;
    Slot(Table::iterator at, bool draining) : at_(at), draining_(draining) {}

    Table::iterator at_;
    bool draining_;  // whether `at_` is in the draining table
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = KeyMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return &*at_; }
    const_iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.draining_ == b.draining_ && a.at_ == b.at_;
    }

   private:
    friend class KeyMap;
    const_iterator(const KeyMap* map, bool draining, Table::const_iterator at)
        : map_(map), draining_(draining), at_(at) {
      settle();
    }
    // At the primary table's end, the walk goes on into the draining table.
    void settle() {
      if (!draining_ && at_ == map_->primary_.end()) {
        draining_ = true;
        at_ = map_->draining_.begin();
      }
    }

    const KeyMap* map_ = nullptr;
    bool draining_ = true;
    Table::const_iterator at_;
  };

  // What one shrink step did.
  struct ShrinkStep {
    std::size_t moved = 0;  // entries moved to the new table
    bool more = false;      // whether another step has work: the move goes on, or spare is left
    // The table that the step emptied, when it ended a move: for the caller to free after
    // giving the lock back, since freeing a large table costs a walk of its pages.
    Table spent;
    // The slabs of the emptied table's strings, when the step ended a move: no entry of the map
    // names a block of theirs any more. Given up when this goes; their chunks are freed then, or
    // when the last block held elsewhere is given back, so it too goes after the lock.
    std::optional<HeldSlabs> spent_strings;
  };
  // Told of each moved entry whose name is made anew, before the entry takes the new name: its
  // name before, its name to come, its entry. When it throws, the entry keeps its name.
  using Renamed =
      absl::FunctionRef<void(const Bytes& before, const Bytes& now, const Entry& entry)>;

  KeyMap();
  ~KeyMap();
  KeyMap(const KeyMap&) = delete;
  KeyMap& operator=(const KeyMap&) = delete;

  // The slot of the key; end() when absent.
  Slot find(std::string_view key) { return find(key, hash(key)); }
  // Calls visit(slot) for each of the keys in turn, with the key's slot as find() gives it;
  // visit may erase that slot. The lookups of the keys a few places on are started meanwhile,
  // in steps, so that the cache misses of a long batch overlap instead of following one another:
  // a lookup in a large map misses on the table's slots and then on the stored key it compares
  // with, whose block lies on a page of its own in a large store (a miss of the address
  // translation on top of the cache's).
  template <class Key, class Visit>
  void find_each(std::span<const Key> keys, Visit visit) {
    // How many keys each step runs ahead of the next; the hashes of the keys between the
    // second step and the lookup are kept, so that each key is hashed once for those two.
    constexpr std::size_t kAhead = 16;
    std::array<std::size_t, kAhead> hashes;
    const std::size_t count = keys.size();
    for (std::size_t at = 0; at < count && at < 2 * kAhead; ++at) {
      if (at < kAhead) {
        hashes[at] = hash(keys[at]);
        prefetch_stored_key(hashes[at]);
      } else {
        prefetch(keys[at]);
      }
    }
    for (std::size_t at = 0; at < count; ++at) {
      const std::size_t key_hash = hashes[at % kAhead];
      if (at + 2 * kAhead < count) prefetch(keys[at + 2 * kAhead]);
      if (at + kAhead < count) {
        hashes[at % kAhead] = hash(keys[at + kAhead]);
        prefetch_stored_key(hashes[at % kAhead]);
      }
      visit(find(keys[at], key_hash));
    }
  }
  // The entry of the key; null when absent.
  value_type* lookup(std::string_view key) {
    const auto at = primary_.find(key);
    if (at != primary_.end()) return &*at;
    return draining_.empty() ? nullptr : find_draining_entry(key);
  }
  const value_type* lookup(std::string_view key) const {
    return const_cast<KeyMap*>(this)->lookup(key);
  }
  Slot end() { return Slot(primary_.end(), false); }
  // The slot of the key, made with the key and an empty Entry when absent; whether it was made.
  // An aggregate, not a pair, so that the slot is built where the caller receives it: a pair
  // copies a slot just built, reading its fields back in wider pieces than they were written,
  // which the processor cannot forward from its stores (a stall on every put).
  struct SlotForPut {
    Slot slot;
    bool made;
  };
  SlotForPut find_or_make(std::string_view key) {
    // A key still in the draining table must not be made again in the primary one.
    if (!draining_.empty()) [[unlikely]] {
      if (const Slot old = find_draining(key); old != end()) return {old, false};
    }
    bool made = false;
    // The table has claimed the slot by the time the name is made, and a slot claimed must be
    // built: a name that cannot be made (no memory left) builds it with no name, and the slot is
    // given up again before anything can see it.
    std::exception_ptr unmade;
    const auto at = primary_.lazy_emplace(key, [&](const Table::constructor& construct) {
      made = true;
      Bytes name;
      try {
        name = strings_->make(key);
      } catch (...) {
        unmade = std::current_exception();
      }
      construct(std::move(name), Entry{});
    });
    if (unmade) [[unlikely]] {
      primary_.erase(at);
      std::rethrow_exception(unmade);
    }
    return {Slot(at, false), made};
  }
  void erase(const Slot& slot) {
    if (slot.draining_) [[unlikely]] {
      erase_draining(slot);
      return;
    }
    primary_.erase(slot.at_);
    note_removal();
  }
  // The same, giving the entry's key rather than freeing it, for a caller that frees it later.
  Bytes take_key(const Slot& slot);
  // Replaces every entry by those of `table`, ending any move; `strings` are the slabs its names
  // and short String values were made in (those made elsewhere stay where they are), which the
  // map keeps from now on in place of its own.
  void assign(Table table, HeldSlabs strings);

  // The slabs of the map's strings: for the String values of its entries (ElementSlabs::adopt).
  ElementSlabs& strings() { return *strings_; }
  const ElementSlabs& strings() const { return *strings_; }

  // Moves up to `limit` entries to the new table, first starting a move when the map is under
  // a quarter full and not small (kSmallTable). A move starts with `fresh` as the new table
  // (made by new_table() and reserved for the live entries beforehand, without the lock: a
  // large allocation may wait for the kernel), or with a table it sizes itself when `fresh` has
  // no slots. The step that moves the last entry hands the emptied table and its slabs back.
  // Each moved entry whose name is made anew is given to `renamed` first.
  // A caller with a deadline index must file each renamed key's deadline under its new name.
  ShrinkStep shrink_step(std::size_t limit, Table& fresh, Renamed renamed);
  // An empty table with this map's hash, for shrink_step().
  Table new_table() const { return Table(0, primary_.hash_function()); }
  // Whether shrink_step() may have work: a move is under way, or a removal left the map under a
  // quarter full. A relaxed load suffices: a reading too old makes the caller take the lock for
  // nothing, or leave the work to its next look.
  bool may_have_spare() const { return spare_.load(std::memory_order_relaxed); }

  const_iterator begin() const { return const_iterator(this, false, primary_.begin()); }
  const_iterator end() const { return const_iterator(this, true, draining_.end()); }
  std::size_t size() const { return primary_.size() + draining_.size(); }
  // The slots of both tables.
  std::size_t capacity() const { return primary_.capacity() + draining_.capacity(); }
  bool moving() const { return draining_.capacity() != 0; }
  // Whether the next shrink step starts a move.
  bool move_due() const { return !moving() && has_spare(); }

 private:
  // The steps of find_each(). The hash is the same in both tables: a move's new table is made
  // with this map's hash (new_table()).
  std::size_t hash(std::string_view key) const { return primary_.hash_function()(key); }
  // First: starts bringing in the table's control bytes and slots where the key's probe starts.
  void prefetch(std::string_view key) const { primary_.prefetch(key); }
  // Second, once those are in: starts bringing in the stored key that a lookup compares with
  // (the last one, where several share the key's hash bits in the table's control bytes).
  void prefetch_stored_key(std::size_t key_hash) const {
    const StoredKeyProbe probe;
    primary_.find(probe, key_hash);
    if (probe.met != nullptr) __builtin_prefetch(probe.met);
  }
  Slot find(std::string_view key, std::size_t key_hash) {
    const auto at = primary_.find(key, key_hash);
    if (at != primary_.end() || draining_.empty()) [[likely]]
      return Slot(at, false);
    return find_draining(key);
  }
  Slot find_draining(std::string_view key);
  void erase_draining(const Slot& slot);
  // Keeps the move's cursor off an entry of the draining table that goes.
  void step_cursor_past(const Slot& slot) {
    if (slot.at_ == next_) ++next_;
  }
  void note_removal() {
    // The flag only sends the ticker to look: a small table (kSmallTable) or one that is still
    // filling during a move raises it too, and the ticker's step then lowers it.
    if (primary_.size() < primary_.capacity() / 4) spare_.store(true, std::memory_order_relaxed);
  }
  value_type* find_draining_entry(std::string_view key);
  bool has_spare() const {
    return primary_.capacity() > kSmallTable && primary_.size() < primary_.capacity() / 4;
  }
  // Makes the moving entry's name and short String value anew in the map's slabs.
  void remake_strings(Table::node_type& node, Renamed renamed);

  // Before the tables, so that they go after them.
  HeldSlabs strings_;
  // The slabs of the draining table's strings, during a move.
  std::optional<HeldSlabs> moved_from_;
  Table primary_;
  // Empty, without slots, unless a move is under way.
  Table draining_;
  // The next entry of the draining table to move; draining_.end() when none is left.
  Table::iterator next_;
  std::atomic<bool> spare_{false};
};

}  // namespace halyard::store
