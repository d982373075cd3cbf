// The rules of the commands on String values (string.h) and the Store operations that run them
// under the key space's lock.
#include "halyard/src/store/string.h"

#include "halyard/src/store/store.h"

namespace halyard::store {

namespace {

// GET's answer for the entry a lookup found live, or for none.
StoreResult<std::optional<Bytes>> string_answer(const Entry* entry) {
  if (entry == nullptr) return std::nullopt;
  if (entry->value.kind() != ValueKind::String) return tl::unexpected(StoreError::wrong_type());
  return entry->value.string();
}

}  // namespace

StoreResult<std::optional<Bytes>> get(const KeySpace& data, std::string_view key) {
  return string_answer(data.find_unexpired(key));
}

namespace {

// SET with the value as Bytes or as bytes in hand.
template <typename Value>
bool set_string(KeySpace& data, std::string_view key, Value value, std::optional<TimeToLive> ttl,
                bool nx, bool xx) {
  // The stored bytes are made first: making them may fail for want of memory, and a key made
  // before that would be left behind holding the empty string.
  Bytes stored = data.string_for_entry(std::move(value));
  // One probe: the slot is made at once for a missing key, and given back if nothing is stored
  // (an expired entry that is not replaced stays in place, as everywhere SET refuses).
  const auto [slot, made] = data.slot_for_put(key);
  const bool live = !made && !data.is_expired(slot->second);
  if ((live && nx) || (!live && xx)) {
    if (made) data.erase_at(slot);
    return false;
  }
  data.put_at(slot, Entry::new_string(std::move(stored), ttl, ttl ? data.now() : Instant{}));
  return true;
}

}  // namespace

bool set(KeySpace& data, std::string_view key, Bytes value, std::optional<TimeToLive> ttl, bool nx,
         bool xx) {
  return set_string(data, key, std::move(value), ttl, nx, xx);
}

bool set(KeySpace& data, std::string_view key, std::string_view value,
         std::optional<TimeToLive> ttl, bool nx, bool xx) {
  return set_string(data, key, value, ttl, nx, xx);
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
    const Entry* entry = data_.find(key);
    if (entry == nullptr || !data_.is_expired(*entry)) return string_answer(entry);
  }
  // Found expired: remove it under the write lock if it is still expired by a fresh reading.
  // The answer is "missing" whatever this second look finds.
  std::unique_lock lock(data_mutex_);
  if (const auto slot = data_.slot(key); slot != data_.end() && data_.is_expired(slot->second))
    data_.erase_at(slot);
  return std::nullopt;
}

bool Store::set(std::string_view key, Bytes value, const std::optional<TimeToLive>& ttl, bool nx,
                bool xx) {
  std::unique_lock lock(data_mutex_);
  return store::set(data_, key, std::move(value), ttl, nx, xx);
}

bool Store::set(std::string_view key, std::string_view value, const std::optional<TimeToLive>& ttl,
                bool nx, bool xx) {
  std::unique_lock lock(data_mutex_);
  return store::set(data_, key, value, ttl, nx, xx);
}

std::vector<std::optional<Bytes>> Store::mget(std::span<const Bytes> keys) const {
  std::shared_lock lock(data_mutex_);
  return store::mget(data_, keys);
}

}  // namespace halyard::store
