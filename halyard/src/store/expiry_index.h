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
// Threading: it lives inside the KeySpace, under the key map's lock, except for
// may_have_passed(), which any thread may call without the lock: it reads a copy of the
// earliest deadline that every change of the index refreshes.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "absl/container/btree_set.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"

namespace halyard::store {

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
  // Takes out an item this index gave (by first_passed or at_or_after).
  void drop(const Item& item);

  // Whether the earliest deadline had passed at `now`, judged from the copy: the active pass asks
  // before it takes the key map's lock, so that a pass with nothing to do never takes it. A
  // relaxed load suffices: a copy too old by a change made meanwhile makes the pass take the
  // lock for nothing, or leave a key that has just come due to the next pass.
  bool may_have_passed(Instant now) const {
    return earliest_.load(std::memory_order_relaxed) <= now.time_since_epoch().count();
  }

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

  absl::btree_set<Item, Order> items_;
  std::atomic<Ticks> earliest_{kNever};
};

}  // namespace halyard::store
