/*
 * Keeps the deadline items in an ordered set, and the tree blocks that set gives back in a linked
 * list. Changes that can move the set's first item refresh the atomic copy of the earliest
 * deadline, which is what readers without the lock see. Blocks gather through the allocator's
 * calls to add and wait there until the list is moved out and released.
 */
#include "halyard/src/store/expiry_index.h"

#include <cstdint>

namespace halyard::store {

FreedNodes::FreedNodes(FreedNodes&& other) noexcept
    : head_(std::exchange(other.head_, nullptr)),
      count_(other.count_.exchange(0, std::memory_order_relaxed)) {}

FreedNodes& FreedNodes::operator=(FreedNodes&& other) noexcept {
  // Without this check a self-move would free the very blocks it should keep.
  if (this != &other) {
    release();
    head_ = std::exchange(other.head_, nullptr);
    count_.store(other.count_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  }
  return *this;
}

void FreedNodes::add(void* block) noexcept {
  head_ = ::new (block) Link{head_};
  count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void FreedNodes::release() noexcept {
  while (head_ != nullptr) ::operator delete(std::exchange(head_, head_->next));
  count_.store(0, std::memory_order_relaxed);
}

void DeadlineIndex::file(Deadline deadline, const Bytes& key) {
  const auto [at, added] = items_.insert(Item{ticks_of(deadline), key});
  // An item that is already present, or lands behind the first, leaves the earliest deadline as it
  // was.
  if (added && at == items_.begin()) refresh_earliest();
}

void DeadlineIndex::unfile(Deadline deadline, const Bytes& key) {
  const auto at = items_.find(Order::Probe(ticks_of(deadline), key.identity()));
  if (at == items_.end()) return;
  const bool was_first = at == items_.begin();
  items_.erase(at);
  if (was_first) refresh_earliest();
}

void DeadlineIndex::assign_sorted(std::vector<Item> items) {
  items_.clear();
  // Sorted input with the end as hint appends to the last leaf: no search, no rebalancing.
  for (Item& item : items) items_.insert(items_.end(), std::move(item));
  refresh_earliest();
}

const DeadlineIndex::Item* DeadlineIndex::first_passed(Instant now) const {
  if (items_.empty() || items_.begin()->ticks > now.time_since_epoch().count()) return nullptr;
  return &*items_.begin();
}

const DeadlineIndex::Item* DeadlineIndex::at_or_after(Ticks ticks, const void* key_identity) const {
  const auto at = items_.lower_bound(Order::Probe(ticks, key_identity));
  return at == items_.end() ? nullptr : &*at;
}

const DeadlineIndex::Item* DeadlineIndex::step(Cursor& cursor) const {
  const Item* item = at_or_after(cursor.ticks, cursor.key);
  if (item != nullptr) {
    cursor.ticks = item->ticks;
    // One past the identity makes the next lower bound skip this item: after (500, 0x1000) the
    // cursor is (500, 0x1001), so (500, 0x1010) still follows.
    cursor.key =
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(item->key.identity()) + 1);
  }
  return item;
}

void DeadlineIndex::drop(const Item& item) {
  // Compared before the erase, since the item may live in the tree and go with it.
  const bool was_first = &item == &*items_.begin();
  items_.erase(Order::Probe(item.ticks, item.key.identity()));
  if (was_first) refresh_earliest();
}

}  // namespace halyard::store
