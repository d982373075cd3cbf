#include "halyard/src/store/key_map.h"

namespace halyard::store {

KeyMap::KeyMap()
    : primary_(0, BytesHash::fresh()),
      draining_(0, primary_.hash_function()),
      next_(draining_.end()) {}

// The tables' strings are destroyed together: their blocks need not be listed for reuse.
KeyMap::~KeyMap() { strings_.begin_drop(); }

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
  primary_.swap(table);
  draining_ = Table(0, primary_.hash_function());
  next_ = draining_.end();
  spare_.store(has_spare(), std::memory_order_relaxed);
}

KeyMap::ShrinkStep KeyMap::shrink_step(std::size_t limit, Table& fresh) {
  ShrinkStep step;
  if (!moving()) {
    if (!has_spare()) {
      spare_.store(false, std::memory_order_relaxed);
      return step;
    }
    draining_ = std::move(primary_);
    primary_.swap(fresh);
    if (primary_.capacity() == 0) primary_.reserve(draining_.size());
    next_ = draining_.begin();
  }
  for (; step.moved < limit && next_ != draining_.end(); ++step.moved) {
    const auto at = next_++;
    primary_.insert(draining_.extract(at));
  }
  if (next_ == draining_.end()) {
    step.spent.swap(draining_);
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
