// Operations on keys of every kind: TTL, KEYS, DEL, EXISTS and EXPIRE.
#include <chrono>

#include "halyard/src/store/glob.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

std::int64_t Store::ttl(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  const Entry* entry = data_.find(key);
  if (entry == nullptr) return -2;
  if (!entry->expires_at.is_set()) return -1;
  const Instant now = data_.now();
  if (entry->is_expired(now)) {
    data_.erase(key);
    return -2;
  }
  // The deadline is later than now; their distance in nanoseconds always fits unsigned.
  const auto remaining =
      static_cast<std::uint64_t>(entry->expires_at.instant().time_since_epoch().count()) -
      static_cast<std::uint64_t>(now.time_since_epoch().count());
  return static_cast<std::int64_t>(remaining / 1000000000u);
}

std::vector<Bytes> Store::keys(std::string_view pattern) const {
  std::vector<Bytes> matching;
  std::shared_lock lock(data_mutex_);
  for (const auto& [key, entry] : data_.map()) {
    if (data_.is_expired(entry)) continue;
    if (glob_match(pattern, key)) matching.push_back(key);
  }
  return matching;
}

std::uint64_t Store::del(std::span<const Bytes> keys) {
  std::uint64_t removed = 0;
  std::unique_lock lock(data_mutex_);
  for (const Bytes& key : keys) {
    const Entry* entry = data_.find(key);
    if (entry == nullptr) continue;
    if (!data_.is_expired(*entry)) ++removed;
    data_.erase(key);
  }
  return removed;
}

std::uint64_t Store::exists(std::span<const Bytes> keys) const {
  std::uint64_t live = 0;
  std::shared_lock lock(data_mutex_);
  for (const Bytes& key : keys) {
    if (data_.find_unexpired(key) != nullptr) ++live;
  }
  return live;
}

bool Store::expire(std::string_view key, std::uint64_t seconds) {
  std::unique_lock lock(data_mutex_);
  if (data_.find_live(key) == nullptr) return false;
  return data_.set_deadline(
      key, Deadline::at(saturating_deadline(data_.now(), TimeToLive::seconds(seconds))));
}

}  // namespace halyard::store
