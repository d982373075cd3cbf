// DeadlineIndex: the keys of a key map that carry a deadline, ordered by deadline, so that the
// active expiry pass finds the expired ones first without walking the keys that have none.
//
// Invariant, kept by KeySpace (its only user): the index holds exactly one item (deadline, key)
// for each entry of the map that has a deadline, and nothing else. Every path that stores,
// replaces, re-times or removes an entry goes through KeySpace, which updates both together, so
// the index never outlives the keys it names and costs nothing for keys without a deadline.
//
// Threading: it lives inside the KeySpace, under the key map's lock, except for
// may_have_passed(), which any thread may call without the lock: it reads a copy of the
// earliest deadline that every change of the index refreshes.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "absl/container/btree_set.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"

namespace halyard::store {

class DeadlineIndex {
 public:
  // REQUIRES: the deadline is set; the pair is not in the index yet.
  void add(Deadline deadline, Bytes key);
  // Removes the pair when present; a deadline that is not set is never indexed.
  void remove(Deadline deadline, std::string_view key);
  void clear() {
    items_.clear();
    refresh_earliest();
  }

  // The item with the earliest deadline when that deadline has passed at `now`, taken out of
  // the index; none otherwise.
  std::optional<std::pair<Deadline, Bytes>> take_passed(Instant now);

  // Whether the earliest deadline had passed at `now`, judged from the copy: the active pass asks
  // before it takes the key map's lock, so that a pass with nothing to do never takes it. A
  // relaxed load suffices: a copy too old by a change made meanwhile makes the pass take the
  // lock for nothing, or leave a key that has just come due to the next pass.
  bool may_have_passed(Instant now) const {
    return earliest_.load(std::memory_order_relaxed) <= now.time_since_epoch().count();
  }

  std::size_t size() const { return items_.size(); }
  bool contains(Deadline deadline, std::string_view key) const;

 private:
  using Ticks = Instant::duration::rep;
  struct Item {
    Ticks ticks;
    Bytes key;
  };
  // Orders by deadline, then key bytes; searchable by (ticks, view) without building a Bytes.
  struct Order {
    using is_transparent = void;
    static std::pair<Ticks, std::string_view> view(const Item& item) {
      return {item.ticks, item.key.view()};
    }
    static std::pair<Ticks, std::string_view> view(const std::pair<Ticks, std::string_view>& p) {
      return p;
    }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return view(a) < view(b);
    }
  };

  static Ticks ticks_of(Deadline deadline) { return deadline.instant().time_since_epoch().count(); }
  void refresh_earliest() {
    earliest_.store(items_.empty() ? kNever : items_.begin()->ticks, std::memory_order_relaxed);
  }

  // No clock reading reaches it, so an empty index never counts as due.
  static constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

  absl::btree_set<Item, Order> items_;
  std::atomic<Ticks> earliest_{kNever};
};

}  // namespace halyard::store
