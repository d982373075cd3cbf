// The rules of the commands on String values (string.h) and the Store operations that run them
// under the key space's lock.
#include "halyard/src/store/string.h"

#include "halyard/src/store/store.h"

namespace halyard::store {

StoreResult<std::optional<Bytes>> get(const KeySpace& data, std::string_view key) {
  const Entry* entry = data.find_unexpired(key);
  if (entry == nullptr) return std::nullopt;
  if (entry->value.kind() != ValueKind::String) return tl::unexpected(StoreError::wrong_type());
  return entry->value.string();
}

bool set(KeySpace& data, std::string_view key, Bytes value, std::optional<TimeToLive> ttl, bool nx,
         bool xx) {
  Entry* existing = data.find(key);
  const bool live = existing != nullptr && !data.is_expired(*existing);
  if ((live && nx) || (!live && xx)) return false;
  data.put(key, Entry::new_string(std::move(value), ttl, ttl ? data.now() : Instant{}));
  return true;
}

std::vector<std::optional<Bytes>> mget(const KeySpace& data, std::span<const Bytes> keys) {
  std::vector<std::optional<Bytes>> values;
  values.reserve(keys.size());
  for (const Bytes& key : keys) {
    const Entry* entry = data.find_unexpired(key);
    if (entry != nullptr && entry->value.kind() == ValueKind::String) {
      values.emplace_back(entry->value.string());
    } else {
      values.emplace_back(std::nullopt);
    }
  }
  return values;
}

StoreResult<std::optional<Bytes>> Store::get(std::string_view key) {
  {
    std::shared_lock lock(data_mutex_);
    StoreResult<std::optional<Bytes>> found = store::get(data_, key);
    // A key that is there although get() found none has expired.
    if (!found || *found || data_.find(key) == nullptr) return found;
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
  return store::set(data_, key, std::move(value), ttl, nx, xx);
}

std::vector<std::optional<Bytes>> Store::mget(std::span<const Bytes> keys) const {
  std::shared_lock lock(data_mutex_);
  return store::mget(data_, keys);
}

}  // namespace halyard::store
