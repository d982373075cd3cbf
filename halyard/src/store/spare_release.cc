// The expiry ticker's giving back of the key map's spare slots (KeyMap::shrink_step). Each step
// moves a bounded number of entries under the write lock on its own, and a pass runs a bounded
// number of steps, so a move of any size goes on over as many ticks as it needs; between steps
// the callers that were waiting for the lock go first (key_map_lock.h), so none waits much
// longer than a step. A store with nothing to give back reads one flag and takes no lock.
#include "halyard/src/store/store.h"

namespace halyard::store {

void Store::release_spare_capacity() {
  if (!data_.map().may_have_spare()) return;
  // A move that is due to start gets its new table made here, without the lock.
  KeyMap::Table fresh;
  std::size_t live = 0;
  {
    std::shared_lock lock(data_mutex_);
    fresh = data_.map().new_table();
    if (data_.map().move_due()) live = data_.size();
  }
  if (live > 0) fresh.reserve(live);
  for (std::size_t step = 0; step < KeySpace::kShrinkStepsPerPass; ++step) {
    if (step > 0) data_mutex_.hand_over(KeySpace::kSweepHandOverLimit);
    KeyMap::ShrinkStep done;
    {
      std::unique_lock lock(data_mutex_);
      done = data_.shrink_step(KeySpace::kShrinkStep, fresh);
    }
    // The table a finished move emptied is freed here, with the lock given back.
    if (!done.more) return;
  }
}

}  // namespace halyard::store
