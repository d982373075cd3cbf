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
  if (!data_.map().may_have_spare()) return;
  // A move that is due to start gets its new table made here, without the lock, its pages
  // made too: filling them under the lock would fault them in a step at a time there.
  KeyMap::Table fresh;
  std::size_t live = 0;
  bool made_for_move = false;
  {
    std::shared_lock lock(data_mutex_);
    fresh = data_.map().new_table();
    made_for_move = data_.map().move_due();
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
      if (!made_for_move && data_.map().move_due()) return;
      done = data_.shrink_step(KeySpace::kShrinkStep, KeySpace::kShrinkStepTime, fresh);
      made_for_move = false;
      moving = data_.map().moving();
      if (pass_observer_.after_each)
        pass_observer_.after_each(PassStage::kShrinkStep, data_, data_mutex_);
    }
    // The table a finished move emptied is freed here, with the lock given back. A step that
    // ended a move ends the pass, also when removals meanwhile left the new table with spare
    // slots in its turn: the next move's table is made by the next pass, without the lock.
    if (!moving) return;
  }
}

KeyMap::ShrinkStep KeySpace::shrink_step(std::size_t limit, std::chrono::nanoseconds time,
                                         KeyMap::Table& fresh) {
  // The clock is read once per batch: a reading costs about as much as moving an entry.
  constexpr std::size_t kBatch = 64;
  const Instant stop = now() + time;
  KeyMap::ShrinkStep step;
  for (;;) {
    KeyMap::ShrinkStep part = map_.shrink_step(std::min(kBatch, limit - step.moved), fresh);
    step.moved += part.moved;
    step.more = part.more;
    // A step that ended a move stops here: going on would start the next move, whose table
    // would then be made under the lock.
    if (!map_.moving()) {
      step.spent = std::move(part.spent);
      return step;
    }
    if (step.moved >= limit || now() >= stop) return step;
  }
}

}  // namespace halyard::store
