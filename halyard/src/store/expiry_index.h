// DeadlineIndex: items (deadline, key) of a key map's keys that carry a deadline, ordered by
// deadline, so that the active expiry pass finds the due ones first without walking the keys
// that have none. It is a schedule for the pass, not the record of the deadlines: a key expires
// when its Entry's own deadline has passed, whatever the index holds.
//
// Invariant, kept by KeySpace (its only user):
//   - every key of the map whose entry has a deadline D holds at least one item (d, key) with
//     d <= D, where "key" is that very key object (items compare keys by identity, so an item
//     of a key that was removed and made anew names the old one, never the new);
//   - every other item is surplus: its key is gone, has no deadline, or has another item at or
//     below its deadline. While the surplus exceeds the number of keys with a deadline plus
//     kSurplusSlack, KeySpace tidies four items per filing and per removal of a deadline: a walk
//     of the whole index drops all the surplus it started with while a quarter as many changes
//     add to it, so the surplus stays of the order of that bound, whether or not new deadlines
//     are filed.
// So a later deadline (an overwrite with a time to live, a later expire) leaves the index alone;
// an earlier one files one more item; removing a deadline or a key takes out the item filed at
// its exact deadline when there is one, else leaves surplus. The pass, on reaching an item of a
// live key whose deadline is later, files it again at that deadline.
//
// The tree's nodes that a removal gives back are not freed by the tree but kept on a list
// (FreedNodes), which the active pass takes under the lock and frees once it has given the lock
// back: a removal under the key map's lock (a round of the pass, a delete) then makes no call
// into the system allocator to free, where another thread may hold the allocator's lock for
// long (a merge of millions of freed small blocks takes it for hundreds of ms), keeping every
// caller of the store out meanwhile.
//
// Threading: it lives inside the KeySpace, under the key map's lock, except for
// may_have_passed() and has_freed_nodes(), which any thread may call without the lock: they
// read a copy of the earliest deadline that every change of the index refreshes, and the count
// of nodes kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "absl/container/btree_set.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"

namespace halyard::store {

// Blocks given back by a tree, to be freed when this goes (or by release()). Each block holds
// the link to the next one itself, so keeping one allocates nothing.
class FreedNodes {
 public:
  FreedNodes() = default;
  FreedNodes(FreedNodes&& other) noexcept;
  FreedNodes& operator=(FreedNodes&& other) noexcept;
  ~FreedNodes() { release(); }

  // REQUIRES: the block came from ::operator new and holds at least a pointer.
  void add(void* block) noexcept;
  // Frees every block kept.
  void release() noexcept;
  std::size_t size() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  struct Link {
    Link* next;
  };
  Link* head_ = nullptr;
  // Written under the key map's lock; read without it by has_freed_nodes().
  std::atomic<std::size_t> count_{0};
};

// The tree's allocator: blocks from ::operator new, given back onto the FreedNodes it names.
template <typename T>
class NodeAllocator {
 public:
  using value_type = T;

  explicit NodeAllocator(FreedNodes* freed) noexcept : freed_(freed) {}
  template <typename U>
  NodeAllocator(const NodeAllocator<U>& other) noexcept : freed_(other.freed_) {}

  T* allocate(std::size_t count) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ && sizeof(T) >= sizeof(void*));
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t) noexcept { freed_->add(block); }

  friend bool operator==(const NodeAllocator& a, const NodeAllocator& b) noexcept {
    return a.freed_ == b.freed_;
  }

 private:
  template <typename U>
  friend class NodeAllocator;
  FreedNodes* freed_;
};

class DeadlineIndex {
 public:
  using Ticks = Instant::duration::rep;
  struct Item {
    Ticks ticks;
    Bytes key;
  };

  // Surplus items allowed beyond one per key with a deadline before filings and removals start
  // to tidy. Each may hold a removed key's name, so what deleted keys keep is bounded by this
  // many names once no key has a deadline; tidying sooner costs a few lookups per change.
  static constexpr std::size_t kSurplusSlack = 1024;

  static Ticks ticks_of(Deadline deadline) { return deadline.instant().time_since_epoch().count(); }

  DeadlineIndex() = default;
  // The tree's allocator names this index's list of freed nodes.
  DeadlineIndex(const DeadlineIndex&) = delete;
  DeadlineIndex& operator=(const DeadlineIndex&) = delete;

  // REQUIRES (both): the deadline is set.
  void file(Deadline deadline, const Bytes& key);
  // Takes out the item at exactly this deadline when there is one.
  void unfile(Deadline deadline, const Bytes& key);
  // Replaces every item by the given ones. REQUIRES: they are sorted by deadline.
  void assign_sorted(std::vector<Item> items);

  // The first item when its deadline has passed at `now`, else null.
  const Item* first_passed(Instant now) const;
  // The first item at or after (ticks, key), else null; for walking the index in steps that
  // other changes may come between.
  const Item* at_or_after(Ticks ticks, const void* key_identity) const;
  // A place in the index kept as a value, since items come and go: for walking it in steps
  // that other changes may come between. It starts before the first item.
  struct Cursor {
    Ticks ticks = std::numeric_limits<Ticks>::min();
    const void* key = nullptr;
  };
  // The first item at or after the cursor, which moves just past it (so the item may go then);
  // null at the end.
  const Item* step(Cursor& cursor) const;
  // Takes out an item this index gave (by first_passed or at_or_after).
  void drop(const Item& item);

  // Whether the earliest deadline had passed at `now`, judged from the copy: the active pass asks
  // before it takes the key map's lock, so that a pass with nothing to do never takes it. A
  // relaxed load suffices: a copy too old by a change made meanwhile makes the pass take the
  // lock for nothing, or leave a key that has just come due to the next pass.
  bool may_have_passed(Instant now) const {
    return earliest_.load(std::memory_order_relaxed) <= now.time_since_epoch().count();
  }

  // The tree nodes given back since the last call, for the caller to free with the lock given
  // back.
  FreedNodes take_freed_nodes() noexcept { return std::move(freed_); }
  // Whether nodes are kept, judged without the lock (a relaxed load, as may_have_passed).
  bool has_freed_nodes() const noexcept { return freed_.size() != 0; }

  std::size_t size() const { return items_.size(); }
  // Calls f(item) for every item, earliest first.
  template <typename F>
  void for_each_item(F&& f) const {
    for (const Item& item : items_) f(item);
  }

 private:
  // Orders by deadline, then by the key's identity: the key's bytes are never read, and two
  // items of one deadline compare by one pointer each.
  struct Order {
    using is_transparent = void;
    using Probe = std::pair<Ticks, const void*>;
    static Probe probe(const Item& item) { return {item.ticks, item.key.identity()}; }
    static const Probe& probe(const Probe& p) { return p; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      const Probe pa = probe(a);
      const Probe pb = probe(b);
      if (pa.first != pb.first) return pa.first < pb.first;
      return std::less<const void*>()(pa.second, pb.second);
    }
  };

  void refresh_earliest() {
    earliest_.store(items_.empty() ? kNever : items_.begin()->ticks, std::memory_order_relaxed);
  }

  // No clock reading reaches it, so an empty index never counts as due.
  static constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

  // Before the tree: the tree's own end gives its nodes back onto it, and it frees them after.
  FreedNodes freed_;
  absl::btree_set<Item, Order, NodeAllocator<Item>> items_{Order(), NodeAllocator<Item>(&freed_)};
  std::atomic<Ticks> earliest_{kNever};
};

}  // namespace halyard::store
