#include <vector>

#include "halyard/src/store/key_space.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

std::uint64_t KeySpace::expire_sweep() {
  std::vector<Bytes> expired;
  std::size_t examined = 0;
  for (const auto& [key, entry] : map_) {
    if (!entry.expires_at.is_set()) continue;
    if (entry.is_expired(now())) expired.push_back(key);
    if (++examined == kSweepLimit) break;
  }
  for (const Bytes& key : expired) map_.erase(key);
  return expired.size();
}

std::uint64_t Store::expire_sweep() {
  std::unique_lock lock(data_mutex_);
  return data_.expire_sweep();
}

}  // namespace halyard::store
