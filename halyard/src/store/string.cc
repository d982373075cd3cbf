// Operations on String values: GET, SET and MGET.
#include "halyard/src/store/store.h"

namespace halyard::store {

StoreResult<std::optional<Bytes>> Store::get(std::string_view key) {
  {
    std::shared_lock lock(data_mutex_);
    const Entry* entry = data_.find(key);
    if (entry == nullptr) return std::nullopt;
    if (!data_.is_expired(*entry)) {
      if (entry->value.kind() != ValueKind::String) return tl::unexpected(StoreError::wrong_type());
      return entry->value.string();
    }
  }
  // Found expired: remove it under the write lock if it is still expired by a fresh reading.
  // The answer is "missing" whatever this second look finds.
  std::unique_lock lock(data_mutex_);
  if (const Entry* entry = data_.find(key); entry != nullptr && data_.is_expired(*entry))
    data_.erase(key);
  return std::nullopt;
}

bool Store::set(std::string_view key, Bytes value, std::optional<TimeToLive> ttl, bool nx,
                bool xx) {
  std::unique_lock lock(data_mutex_);
  Entry* existing = data_.find(key);
  const bool live = existing != nullptr && !data_.is_expired(*existing);
  if ((live && nx) || (!live && xx)) return false;
  data_.put(key, Entry::new_string(std::move(value), ttl, ttl ? data_.now() : Instant{}));
  return true;
}

std::vector<std::optional<Bytes>> Store::mget(std::span<const Bytes> keys) const {
  std::vector<std::optional<Bytes>> values;
  values.reserve(keys.size());
  std::shared_lock lock(data_mutex_);
  for (const Bytes& key : keys) {
    const Entry* entry = data_.find_unexpired(key);
    if (entry != nullptr && entry->value.kind() == ValueKind::String) {
      values.emplace_back(entry->value.string());
    } else {
      values.emplace_back(std::nullopt);
    }
  }
  return values;
}

}  // namespace halyard::store
