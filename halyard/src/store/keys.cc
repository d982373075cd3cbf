// The rules of the commands on keys of every kind (keys.h) and the Store operations that run
// them under the key space's lock.
#include "halyard/src/store/keys.h"

#include <chrono>

#include "halyard/src/store/glob.h"
#include "halyard/src/store/store.h"
#include "halyard/src/store/value_release.h"

namespace halyard::store {

std::int64_t ttl(KeySpace& data, std::string_view key) {
  const auto slot = data.slot(key);
  if (slot == data.end()) return -2;
  const Entry* entry = &slot->second;
  if (!entry->expires_at.is_set()) return -1;
  const Instant now = data.now();
  if (entry->is_expired(now)) {
    data.erase_at(slot);
    return -2;
  }
  // The deadline is later than now; their distance in nanoseconds always fits unsigned.
  const auto remaining =
      static_cast<std::uint64_t>(entry->expires_at.instant().time_since_epoch().count()) -
      static_cast<std::uint64_t>(now.time_since_epoch().count());
  return static_cast<std::int64_t>(remaining / 1000000000u);
}

std::vector<Bytes> keys(const KeySpace& data, std::string_view pattern) {
  std::vector<Bytes> matching;
  for (const auto& [key, entry] : data.map()) {
    if (data.is_expired(entry)) continue;
    if (glob_match(pattern, key)) matching.push_back(key);
  }
  return matching;
}

namespace {

// Removes each of the keys that is there through `drop`; counts those that had not expired.
template <class Key, class Drop>
std::uint64_t remove_keys(KeySpace& data, std::span<const Key> keys, Drop drop) {
  std::uint64_t removed = 0;
  data.find_each(keys, [&](const KeySpace::Slot& slot) {
    if (slot == data.end()) return;
    if (!data.is_expired(slot->second)) ++removed;
    drop(slot);
  });
  return removed;
}

}  // namespace

std::uint64_t del(KeySpace& data, std::span<const std::string_view> keys, DroppedValues& dropped,
                  DroppedKeys& dropped_keys) {
  return remove_keys(data, keys, [&](const auto& slot) {
    KeySpace::Taken taken = data.take_entry_at(slot);
    // The name of a String's key is freed here, under the lock, as the String itself is freed
    // on this thread: handed on, the names of a mass delete of strings held the caller up after
    // the lock, while the key map's first steps of giving its slots back kept the next calls
    // waiting.
    if (taken.value.kind() != ValueKind::String) dropped_keys.push_back(std::move(taken.key));
    dropped.push_back(std::move(taken.value));
  });
}

std::uint64_t del(KeySpace& data, std::span<const Bytes> keys) {
  return remove_keys(data, keys, [&](const auto& slot) { data.erase_at(slot); });
}

std::uint64_t exists(const KeySpace& data, std::span<const Bytes> keys) {
  std::uint64_t live = 0;
  for (const Bytes& key : keys) {
    if (data.find_unexpired(key) != nullptr) ++live;
  }
  return live;
}

bool expire(KeySpace& data, std::string_view key, TimeToLive ttl) {
  const auto slot = data.live_slot(key);
  if (slot == data.end()) return false;
  data.retime(slot, Deadline::at(saturating_deadline(data.now(), ttl)));
  return true;
}

std::int64_t Store::ttl(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return store::ttl(data_, key);
}

std::vector<Bytes> Store::keys(std::string_view pattern) const {
  std::shared_lock lock(data_mutex_);
  return store::keys(data_, pattern);
}

std::uint64_t Store::del(std::span<const Bytes> keys) {
  std::vector<std::string_view> views(keys.begin(), keys.end());
  return del(std::span<const std::string_view>(views));
}

std::uint64_t Store::del(std::span<const std::string_view> keys) {
  // Made before the lock is taken, and freed after it is given back.
  DroppedValues dropped;
  dropped.reserve(keys.size());
  DroppedKeys dropped_keys;
  dropped_keys.reserve(keys.size());
  std::uint64_t removed = 0;
  {
    std::unique_lock lock(data_mutex_);
    removed = store::del(data_, keys, dropped, dropped_keys);
  }
  release_values(std::move(dropped), std::move(dropped_keys));
  return removed;
}

std::uint64_t Store::exists(std::span<const Bytes> keys) const {
  std::shared_lock lock(data_mutex_);
  return store::exists(data_, keys);
}

bool Store::expire(std::string_view key, std::uint64_t seconds) {
  std::unique_lock lock(data_mutex_);
  return store::expire(data_, key, TimeToLive::seconds(seconds));
}

}  // namespace halyard::store
