// The active expiry pass and the tidying of the deadline index. The pass works from the index,
// earliest deadline first, so its cost follows the number of items that have come due, never
// the number of keys without a deadline, and every expired key is reclaimed however many keys
// the store holds. A pass is a run of rounds, each under the write lock on its own and bounded
// by a count and a time, so that no caller waits for the lock much longer than a round while a
// large batch of keys that expired together is being reclaimed. Releasing the lock is not enough
// to let the waiting callers in: a woken waiter needs a moment to run, and the pass would take
// the lock again first, round after round, so a caller would wait out the whole pass. Between
// rounds the pass therefore hands the lock over to the callers that were waiting (key_map_lock.h).
// A round frees nothing under the lock: the values of the keys it removed are freed after it has
// given the lock back, since a value of many elements costs a cache miss or more per element to
// free, which the round's count, and its clock read every 64 items, would not see in time; and
// so are the removed keys' names and the index's tree nodes, since a free can wait for the
// system allocator's lock, which a thread merging its freed small blocks holds for as long as
// hundreds of ms (after a mass expiry of small keys), and a round waiting there would keep every
// caller of the store out as long.
#include <cstdint>
#include <vector>

#include "halyard/src/store/key_space.h"
#include "halyard/src/store/store.h"
#include "halyard/src/store/value_release.h"

namespace halyard::store {

void KeySpace::RoundDrops::reserve(std::size_t items) {
  values.reserve(items);
  names.reserve(items);
}

void KeySpace::RoundDrops::release() noexcept {
  for (ValueData& value : values) release_value(std::move(value));
  values.clear();
  names.clear();
  nodes.release();
}

bool KeySpace::settle_item(const DeadlineIndex::Item& item, Instant at, RoundDrops* dropped) {
  // Whatever happens to the item, its name's last reference may go with it.
  if (dropped != nullptr) dropped->names.push_back(item.key);
  const auto slot = map_.find(item.key.view());
  // The item of a key that is gone, was made anew or lost its deadline is surplus.
  if (slot == map_.end() || slot->first.identity() != item.key.identity() ||
      !slot->second.expires_at.is_set()) {
    deadlines_.drop(item);
    return false;
  }
  const Deadline deadline = slot->second.expires_at;
  const DeadlineIndex::Ticks ticks = DeadlineIndex::ticks_of(deadline);
  if (ticks < item.ticks) {
    // An earlier deadline was filed apart; this item is surplus.
    deadlines_.drop(item);
  } else if (ticks > item.ticks) {
    // The deadline was put off since this item was filed: file it where it now falls.
    deadlines_.drop(item);
    deadlines_.file(deadline, slot->first);
  } else if (dropped != nullptr && deadline.has_passed(at)) {
    // The item is the one the key's deadline names, so the removal takes it out too.
    dropped->values.push_back(take_at(slot));
    return true;
  }
  return false;
}

void KeySpace::tidy(std::size_t steps) {
  for (; steps > 0; --steps) {
    const DeadlineIndex::Item* item = deadlines_.step(tidy_at_);
    if (item == nullptr) {
      tidy_at_ = {};
      item = deadlines_.step(tidy_at_);
      if (item == nullptr) return;
    }
    settle_item(*item, Instant{}, nullptr);
  }
}

KeySpace::SweepRound KeySpace::expire_round(std::size_t limit, std::chrono::nanoseconds time,
                                            RoundDrops& dropped) {
  SweepRound round;
  // One reading serves the round: a deadline that has passed at it has passed at every later one.
  const Instant at = now();
  const Instant stop = at + time;
  for (std::size_t handled = 0;; ++handled) {
    const DeadlineIndex::Item* due = deadlines_.first_passed(at);
    if (due == nullptr) break;
    // The clock is read once every 64 items: a reading costs about as much as a removal.
    if (handled == limit || (handled % 64 == 63 && now() >= stop)) {
      round.limit_reached = true;
      break;
    }
    if (settle_item(*due, at, &dropped)) ++round.removed;
  }
  dropped.nodes = deadlines_.take_freed_nodes();
  return round;
}

KeySpace::SweepRound KeySpace::expire_round(std::size_t limit, std::chrono::nanoseconds time) {
  RoundDrops dropped;
  const SweepRound round = expire_round(limit, time, dropped);
  dropped.release();
  return round;
}

std::uint64_t Store::expire_sweep() {
  // Spare slots are given back whether or not keys are due: deletes leave them too.
  release_spare_capacity();
  // The clock is a plain function and the copies atomics: none needs the lock.
  if (!data_.deadlines().may_have_passed(data_.now())) {
    // The tree nodes that removals by callers (a delete, a persist) gave back since the last
    // pass are freed here, with the lock given back; their number is bounded by those removals.
    if (data_.deadlines().has_freed_nodes()) {
      FreedNodes freed;
      {
        const std::unique_lock lock(data_mutex_);
        freed = data_.take_freed_index_nodes();
      }
    }
    return 0;
  }
  std::uint64_t removed = 0;
  // Made before the lock is taken, so that a round allocates nothing under it.
  KeySpace::RoundDrops dropped;
  dropped.reserve(KeySpace::kSweepRoundLimit);
  for (std::size_t round = 0; round < KeySpace::kSweepRoundsPerPass; ++round) {
    // Only between two rounds: after the last one the pass takes the lock no more.
    if (round > 0) data_mutex_.hand_over(pass_observer_.hand_over_limit);
    KeySpace::SweepRound done;
    {
      const KeyMapLock::BoundedHold hold(data_mutex_, KeySpace::kSweepRoundTime);
      done = data_.expire_round(KeySpace::kSweepRoundLimit, KeySpace::kSweepRoundTime, dropped);
      if (pass_observer_.after_each)
        pass_observer_.after_each(PassStage::kRound, data_, data_mutex_);
    }
    // What the round took out is freed with the lock given back; a large value goes on to a
    // worker.
    dropped.release();
    removed += done.removed;
    if (!done.limit_reached) break;
  }
  return removed;
}

}  // namespace halyard::store
