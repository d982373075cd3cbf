#include "halyard/src/store/key_map.h"

#include <new>

namespace halyard::store {

KeyMap::KeyMap()
    : primary_(0, BytesHash::fresh()),
      draining_(0, primary_.hash_function()),
      next_(draining_.end()) {}

// The tables' strings are destroyed together: their blocks need not be listed for reuse.
KeyMap::~KeyMap() {
  strings_.begin_drop();
  if (moved_from_) moved_from_->begin_drop();
}

KeyMap::value_type* KeyMap::find_draining_entry(std::string_view key) {
  const auto old = draining_.find(key);
  return old == draining_.end() ? nullptr : &*old;
}

KeyMap::Slot KeyMap::find_draining(std::string_view key) {
  const auto old = draining_.find(key);
  return old == draining_.end() ? end() : Slot(old, true);
}

void KeyMap::erase_draining(const Slot& slot) {
  // Erasing leaves the draining table's other iterators valid; only the cursor may name the
  // entry that goes.
  step_cursor_past(slot);
  draining_.erase(slot.at_);
}

Bytes KeyMap::take_key(const Slot& slot) {
  if (slot.draining_) [[unlikely]] {
    step_cursor_past(slot);
    return std::move(draining_.extract(slot.at_).key());
  }
  Bytes key = std::move(primary_.extract(slot.at_).key());
  note_removal();
  return key;
}

void KeyMap::assign(Table table, HeldSlabs strings) {
  HeldSlabs replaced = std::exchange(strings_, std::move(strings));
  replaced.begin_drop();
  std::optional<HeldSlabs> moved_from = std::exchange(moved_from_, std::nullopt);
  if (moved_from) moved_from->begin_drop();
  primary_.swap(table);
  draining_ = Table(0, primary_.hash_function());
  next_ = draining_.end();
  spare_.store(has_spare(), std::memory_order_relaxed);
}

// The old blocks go back onto the old slabs' lists (release_owned): no atomic step for a block
// whose only copy the entry held, and nothing freed to the system allocator under the lock. A
// string that cannot be made for want of memory stays where it is, and keeps the old slabs.
void KeyMap::remake_strings(Table::node_type& node, Renamed renamed) {
  Bytes& key = node.key();
  Entry& entry = node.mapped();
  if (!strings_->keeps(key)) {
    try {
      Bytes name = strings_->make(key.view());
      renamed(key, name, entry);
      (*moved_from_)->release_owned(std::exchange(key, std::move(name)));
    } catch (const std::bad_alloc&) {
    }
  }
  if (entry.value.kind() != ValueKind::String) return;
  Bytes value = entry.value.take_string();
  if (!strings_->keeps(value)) {
    try {
      (*moved_from_)->release_owned(std::exchange(value, strings_->make(value.view())));
    } catch (const std::bad_alloc&) {
    }
  }
  entry.value = ValueData::from_string(std::move(value));
}

KeyMap::ShrinkStep KeyMap::shrink_step(std::size_t limit, Table& fresh, Renamed renamed) {
  ShrinkStep step;
  if (!moving()) {
    if (!has_spare()) {
      spare_.store(false, std::memory_order_relaxed);
      return step;
    }
    draining_ = std::move(primary_);
    primary_.swap(fresh);
    moved_from_ = std::exchange(strings_, HeldSlabs());
    if (primary_.capacity() == 0) primary_.reserve(draining_.size());
    next_ = draining_.begin();
  }
  for (; step.moved < limit && next_ != draining_.end(); ++step.moved) {
    const auto at = next_++;
    Table::node_type node = draining_.extract(at);
    remake_strings(node, renamed);
    primary_.insert(std::move(node));
  }
  if (next_ == draining_.end()) {
    step.spent.swap(draining_);
    step.spent_strings = std::exchange(moved_from_, std::nullopt);
    next_ = draining_.end();
    // Removals during the move may have left the new table under a quarter full in its turn.
    step.more = has_spare();
    spare_.store(step.more, std::memory_order_relaxed);
  } else {
    step.more = true;
  }
  return step;
}

}  // namespace halyard::store
