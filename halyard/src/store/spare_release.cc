// The expiry ticker's giving back of the key map's spare slots (KeyMap::shrink_step). Each step
// moves a bounded number of entries, for a bounded time, under the write lock on its own, and a
// pass runs a bounded number of steps, so a move of any size goes on over as many ticks as it
// needs; between steps the callers that were waiting for the lock go first (key_map_lock.h), so
// none waits much longer than a step. A store with nothing to give back reads one flag and takes
// no lock.
#include <algorithm>

#include "halyard/src/store/store.h"
#include "halyard/src/store/table_allocator.h"

namespace halyard::store {

void Store::release_spare_capacity() {
  if (!data_.may_have_spare()) return;
  // A move that is due to start gets its new table made here, without the lock, its pages
  // made too: filling them under the lock would fault them in a step at a time there.
  KeyMap::Table fresh;
  std::size_t live = 0;
  bool made_for_move = false;
  {
    std::shared_lock lock(data_mutex_);
    fresh = data_.map().new_table();
    made_for_move = data_.move_due();
    if (made_for_move) live = data_.size();
  }
  if (live > 0) {
    const TablePrefault prefault;
    fresh.reserve(live);
  }
  for (std::size_t step = 0; step < KeySpace::kShrinkStepsPerPass; ++step) {
    if (step > 0) data_mutex_.hand_over(pass_observer_.hand_over_limit);
    KeyMap::ShrinkStep done;
    bool moving = false;
    {
      const KeyMapLock::BoundedHold hold(data_mutex_, KeySpace::kShrinkStepTime);
      // A move starts only with the table made above: one that came due since then (a removal
      // after the look) waits for the next pass, which makes its table.
      if (!made_for_move && data_.move_due()) return;
      done = data_.shrink_step(KeySpace::kShrinkStep, KeySpace::kShrinkStepTime, fresh);
      made_for_move = false;
      moving = data_.compacting();
      if (pass_observer_.after_each)
        pass_observer_.after_each(PassStage::kShrinkStep, data_, data_mutex_);
    }
    // The table a finished move emptied, and its slabs, are freed here, with the lock given
    // back. A step that ended a move, or the walk of the index after it, ends the pass, also
    // when removals meanwhile left the new table with spare slots in its turn: the next move's
    // table is made by the next pass, without the lock.
    if (!moving) return;
  }
}

KeyMap::ShrinkStep KeySpace::shrink_step(std::size_t limit, std::chrono::nanoseconds time,
                                         KeyMap::Table& fresh) {
  // The clock is read once per batch: a reading costs about as much as moving an entry.
  constexpr std::size_t kBatch = 64;
  const Instant stop = now() + time;
  KeyMap::ShrinkStep step;
  if (old_strings_) {
    clear_index_of_old_strings(limit, stop, step);
    return step;
  }
  std::size_t renamed = 0;
  const auto rename = [&](const Bytes& before, const Bytes& now, const Entry& entry) {
    file_renamed(before, now, entry);
    ++renamed;
  };
  for (;;) {
    renamed = 0;
    KeyMap::ShrinkStep part = map_.shrink_step(std::min(kBatch, limit - step.moved), fresh, rename);
    // Each renamed key may leave one item of surplus, as a filing does.
    tidy_when_surplus(renamed);
    step.moved += part.moved;
    step.more = part.more;
    // A step that ended a move stops here: going on would start the next move, whose table
    // would then be made under the lock.
    if (!map_.moving()) {
      step.spent = std::move(part.spent);
      if (part.spent_strings && deadlines_.size() != 0) {
        old_strings_ = std::move(part.spent_strings);
        old_strings_at_ = {};
        clearing_index_.store(true, std::memory_order_relaxed);
        step.more = true;
      } else {
        step.spent_strings = std::move(part.spent_strings);
      }
      return step;
    }
    if (step.moved >= limit || now() >= stop) return step;
  }
}

void KeySpace::clear_index_of_old_strings(std::size_t limit, Instant stop,
                                          KeyMap::ShrinkStep& step) {
  step.more = true;
  for (std::size_t looked = 0; looked < limit; ++looked) {
    // The clock is read once every 64 items, as in an expiry round.
    if (looked % 64 == 63 && now() >= stop) return;
    const DeadlineIndex::Item* item = deadlines_.step(old_strings_at_);
    if (item == nullptr) {
      step.spent_strings = std::exchange(old_strings_, std::nullopt);
      clearing_index_.store(false, std::memory_order_relaxed);
      step.more = map_.may_have_spare();
      return;
    }
    // Surplus but for a key whose name could not be made anew, which settle_item() keeps.
    if ((*old_strings_)->holds(item->key)) settle_item(*item, Instant{}, nullptr);
  }
}

}  // namespace halyard::store
