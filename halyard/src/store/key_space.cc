#include "halyard/src/store/key_space.h"

#include <utility>

namespace halyard::store {

KeySpace::KeySpace(MonotonicClock clock) : clock_(std::move(clock)), map_(0, BytesHash::fresh()) {}

Entry* KeySpace::find(std::string_view key) {
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

const Entry* KeySpace::find(std::string_view key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

const Entry* KeySpace::find_unexpired(std::string_view key) const {
  const Entry* entry = find(key);
  return entry == nullptr || is_expired(*entry) ? nullptr : entry;
}

Entry* KeySpace::find_live(std::string_view key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  if (is_expired(it->second)) {
    forget_deadline(it);
    map_.erase(it);
    return nullptr;
  }
  return &it->second;
}

StoreResult<Entry*> KeySpace::find_live_of_kind(std::string_view key, ValueKind kind) {
  Entry* entry = find_live(key);
  if (entry != nullptr && entry->value.kind() != kind)
    return tl::unexpected(StoreError::wrong_type());
  return entry;
}

StoreResult<Entry*> KeySpace::find_or_create(std::string_view key, ValueKind kind,
                                             Entry (*make)()) {
  auto found = find_live_of_kind(key, kind);
  if (!found || *found != nullptr) return found;
  return &put(key, make());
}

Entry& KeySpace::put(std::string_view key, Entry entry) {
  const auto it = map_.lazy_emplace(
      key, [&](const Map::constructor& construct) { construct(Bytes(key), Entry{}); });
  forget_deadline(it);
  it->second = std::move(entry);
  if (it->second.expires_at.is_set()) deadlines_.add(it->second.expires_at, it->first);
  return it->second;
}

bool KeySpace::set_deadline(std::string_view key, Deadline deadline) {
  const auto it = map_.find(key);
  if (it == map_.end()) return false;
  forget_deadline(it);
  it->second.expires_at = deadline;
  if (deadline.is_set()) deadlines_.add(deadline, it->first);
  return true;
}

bool KeySpace::erase(std::string_view key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return false;
  forget_deadline(it);
  map_.erase(it);
  return true;
}

void KeySpace::replace_all(Map entries) {
  map_.swap(entries);
  deadlines_.clear();
  for (const auto& [key, entry] : map_) {
    if (entry.expires_at.is_set()) deadlines_.add(entry.expires_at, key);
  }
}

}  // namespace halyard::store
