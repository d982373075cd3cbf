#include "halyard/src/store/key_space.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "halyard/src/store/value_release.h"

namespace halyard::store {

KeySpace::KeySpace(MonotonicClock clock) : clock_(std::move(clock)) {}

// The lookups are flattened, so that the table's probe is inlined into each of them: the
// compiler's size limits would leave it out of line, at a call and a frame per command.
[[gnu::flatten]] Entry* KeySpace::find(std::string_view key) {
  auto* found = map_.lookup(key);
  return found == nullptr ? nullptr : &found->second;
}

[[gnu::flatten]] const Entry* KeySpace::find(std::string_view key) const {
  const auto* found = map_.lookup(key);
  return found == nullptr ? nullptr : &found->second;
}

const Entry* KeySpace::find_unexpired(std::string_view key) const {
  const Entry* entry = find(key);
  return entry == nullptr || is_expired(*entry) ? nullptr : entry;
}

[[gnu::flatten]] KeySpace::Slot KeySpace::live_slot(std::string_view key) {
  const auto it = map_.find(key);
  if (it == map_.end() || !is_expired(it->second)) return it;
  erase_at(it);
  return map_.end();
}

Entry* KeySpace::find_live(std::string_view key) {
  const auto it = live_slot(key);
  return it == map_.end() ? nullptr : &it->second;
}

StoreResult<Entry*> KeySpace::find_live_of_kind(std::string_view key, ValueKind kind) {
  Entry* entry = find_live(key);
  if (entry != nullptr && entry->value.kind() != kind)
    return tl::unexpected(StoreError::wrong_type());
  return entry;
}

StoreResult<Entry*> KeySpace::find_or_create(std::string_view key, ValueKind kind,
                                             Entry (*make)()) {
  const auto [it, made] = slot_for_put(key);
  if (made || is_expired(it->second)) return &put_at(it, make());
  if (it->second.value.kind() != kind) return tl::unexpected(StoreError::wrong_type());
  return &it->second;
}

[[gnu::flatten]] KeyMap::SlotForPut KeySpace::slot_for_put(std::string_view key) {
  return map_.find_or_make(key);
}

Entry& KeySpace::put(std::string_view key, Entry entry) {
  return put_at(slot_for_put(key).slot, std::move(entry));
}

// The entry takes its new deadline before the index is told: the tidying that a filing may run
// judges items by the deadlines in the map, the new one included.
Entry& KeySpace::put_at(const Slot& slot, Entry entry) {
  const Deadline before = slot->second.expires_at;
  ValueData& old = slot->second.value;
  // An overwritten String's block goes straight back to the key map's slabs.
  if (old.kind() == ValueKind::String) {
    map_.strings().release_owned(old.take_string());
  } else {
    release_value(std::move(old));
  }
  slot->second = std::move(entry);
  track_deadline(slot->first, before, slot->second.expires_at);
  return slot->second;
}

void KeySpace::retime(const Slot& slot, Deadline deadline) {
  const Deadline before = slot->second.expires_at;
  slot->second.expires_at = deadline;
  track_deadline(slot->first, before, deadline);
}

[[gnu::flatten]] bool KeySpace::erase(std::string_view key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return false;
  erase_at(it);
  return true;
}

// The entry loses its deadline before the index is told, for the same reason as in put_at: the
// tidying that may run then drops the key's items instead of filing one again at its deadline.
void KeySpace::erase_at(const Slot& slot) { release_value(take_at(slot)); }

ValueData KeySpace::take_at(const Slot& slot) {
  ValueData value = take_value(slot);
  map_.erase(slot);
  return value;
}

KeySpace::Taken KeySpace::take_entry_at(const Slot& slot) {
  ValueData value = take_value(slot);
  return {map_.take_key(slot), std::move(value)};
}

ValueData KeySpace::take_value(const Slot& slot) {
  const Deadline before = std::exchange(slot->second.expires_at, Deadline::none());
  track_deadline(slot->first, before, Deadline::none());
  return std::move(slot->second.value);
}

void KeySpace::track_deadline(const Bytes& key, Deadline before, Deadline after) {
  if (!before.is_set()) {
    if (!after.is_set()) return;
    ++timed_;
  } else {
    // A later deadline keeps the item the key has at or before the earlier one.
    if (after.is_set() && !(after.instant() < before.instant())) return;
    deadlines_.unfile(before, key);
    if (!after.is_set()) --timed_;
  }
  if (after.is_set()) deadlines_.file(after, key);
  // Four steps per filing and per removal while the surplus is high: a walk of the whole index
  // then meets at most a quarter as many changes as it has items, each adding at most one item
  // of surplus, so the surplus shrinks from walk to walk whether deadlines are filed or only
  // taken away. A removal must tidy too: it leaves the item of a deadline that was put off, and
  // it lowers the bound.
  tidy_when_surplus();
}

// The new item is filed first: if that fails, the index is as it was, and so is the key.
void KeySpace::file_renamed(const Bytes& before, const Bytes& now, const Entry& entry) {
  if (!entry.expires_at.is_set()) return;
  deadlines_.file(entry.expires_at, now);
  // The item at the deadline itself, when there is one, goes: the index keeps its size.
  // Otherwise the key's earlier item, which names the old name, becomes surplus.
  deadlines_.unfile(entry.expires_at, before);
}

void KeySpace::replace_all(Map entries, HeldSlabs strings) {
  std::vector<DeadlineIndex::Item> items;
  for (const auto& [key, entry] : entries) {
    if (entry.expires_at.is_set())
      items.push_back(DeadlineIndex::Item{DeadlineIndex::ticks_of(entry.expires_at), key});
  }
  replace_all(std::move(entries), std::move(items), std::move(strings));
}

void KeySpace::replace_all(Map entries, std::vector<DeadlineIndex::Item> items, HeldSlabs strings) {
  timed_ =
      static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& slot) {
        return slot.second.expires_at.is_set();
      }));
  map_.assign(std::move(entries), std::move(strings));
  // Ties compare identities only: sorting never reads a key's bytes.
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    if (a.ticks != b.ticks) return a.ticks < b.ticks;
    return std::less<const void*>()(a.key.identity(), b.key.identity());
  });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const auto& a, const auto& b) {
                            return a.ticks == b.ticks && a.key.identity() == b.key.identity();
                          }),
              items.end());
  deadlines_.assign_sorted(std::move(items));
  tidy_at_ = {};
  std::optional<HeldSlabs> old_strings = std::exchange(old_strings_, std::nullopt);
  if (old_strings) old_strings->begin_drop();
  clearing_index_.store(false, std::memory_order_relaxed);
}

}  // namespace halyard::store
