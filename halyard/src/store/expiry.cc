// The active expiry pass. It works from the deadline index, earliest deadline first, so its cost
// follows the number of keys that have expired, never the number of keys without a deadline,
// and every expired key is reclaimed however many keys the store holds. A pass is a run of
// bounded rounds, each under the write lock on its own, so that other callers get the lock
// between rounds while a large batch of keys that expired together is being reclaimed.
#include <thread>

#include "halyard/src/store/key_space.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

KeySpace::SweepRound KeySpace::expire_round(std::size_t limit) {
  SweepRound round;
  // One reading serves the round: a deadline that has passed at it has passed at every later one.
  const Instant at = now();
  while (round.removed < limit) {
    std::optional<std::pair<Deadline, Bytes>> due = deadlines_.take_passed(at);
    if (!due) return round;
    // The index names exactly the entries with a deadline; the check keeps a key whose deadline
    // was changed behind the index's back from being removed before its time.
    const auto it = map_.find(due->second);
    if (it == map_.end() || !(it->second.expires_at == due->first)) continue;
    map_.erase(it);
    ++round.removed;
  }
  round.limit_reached = true;
  return round;
}

void KeySpace::release_spare_capacity() {
  // Shrinking costs a walk of the live entries, so it waits until at most a quarter of the slots
  // are in use; absl's tables never shrink on erase.
  constexpr std::size_t kSmallTable = 1024;
  if (map_.capacity() > kSmallTable && map_.size() < map_.capacity() / 4) map_.rehash(0);
}

std::uint64_t Store::expire_sweep() {
  // The clock is a plain function and the copy an atomic: neither needs the lock.
  if (!data_.deadlines().may_have_passed(data_.now())) return 0;
  std::uint64_t removed = 0;
  for (std::size_t round = 0; round < KeySpace::kSweepRoundsPerPass; ++round) {
    KeySpace::SweepRound done;
    {
      std::unique_lock lock(data_mutex_);
      done = data_.expire_round(KeySpace::kSweepRoundLimit);
      if (!done.limit_reached && removed + done.removed > 0) data_.release_spare_capacity();
    }
    removed += done.removed;
    if (!done.limit_reached) break;
    // Let the callers that queued for the lock during the round have it before the next one.
    std::this_thread::yield();
  }
  return removed;
}

}  // namespace halyard::store
