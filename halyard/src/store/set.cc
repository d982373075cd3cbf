// The rules of the set commands (set.h) and the Store operations that run them under the key
// space's write lock.
#include "halyard/src/store/set.h"

#include "halyard/src/store/store.h"

namespace halyard::store {

namespace {

// The live set under the key, null when the key is missing; WrongType for another kind.
StoreResult<SetValue*> live_set(KeySpace& data, std::string_view key) {
  // The map step runs only on success, so a WrongType error passes through untouched and callers
  // have just null to handle.
  return data.find_live_of_kind(key, ValueKind::Set).map([](Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_set();
  });
}

}  // namespace

StoreResult<std::uint64_t> sadd(KeySpace& data, std::string_view key,
                                std::span<const Bytes> members) {
  // Runs even for an empty member list, which then returns 0.
  return data.find_or_create(key, ValueKind::Set, &Entry::new_set).map([&](Entry* entry) {
    // The incoming count includes repeats, so it is an upper bound: a, a, b counts as 3 though at
    // most 2 are added. The byte total is a callback, so the members are summed only if it is
    // called.
    entry->value.give_slabs_when_large(entry->value.as_set()->size(), members.size(),
                                       [&] { return total_heap_bytes(members); });
    // Set and slabs are fetched after the call above, so both reflect the value as it left it.
    SetValue& set = *entry->value.as_set();
    ElementSlabs* slabs = entry->value.slabs();
    std::uint64_t added = 0;
    for (const Bytes& member : members) {
      // The callback runs only for an absent member, so adding a, a, b to an empty set gives 2.
      set.lazy_emplace(member.view(), [&](const SetValue::constructor& construct) {
        construct(element_bytes(slabs, member));
        ++added;
      });
    }
    return added;
  });
}

StoreResult<std::uint64_t> srem(KeySpace& data, std::string_view key,
                                std::span<const Bytes> members) {
  return live_set(data, key).map([&](SetValue* set) -> std::uint64_t {
    if (set == nullptr) return 0;
    std::uint64_t removed = 0;
    // erase gives 1 or 0, so a member named twice counts once. The key is not erased here, even
    // when the set ends up empty.
    for (const Bytes& member : members) removed += set->erase(member);
    return removed;
  });
}

StoreResult<std::vector<Bytes>> smembers(KeySpace& data, std::string_view key) {
  return live_set(data, key).map([](SetValue* set) {
    std::vector<Bytes> members;
    if (set != nullptr) members.assign(set->begin(), set->end());
    return members;
  });
}

StoreResult<bool> sismember(KeySpace& data, std::string_view key, std::string_view member) {
  return live_set(data, key).map(
      [&](SetValue* set) { return set != nullptr && set->contains(member); });
}

StoreResult<std::uint64_t> Store::sadd(std::string_view key, std::span<const Bytes> members) {
  std::unique_lock lock(data_mutex_);
  // Without the qualifier the name would find this member function instead of the free rule.
  return store::sadd(data_, key, members);
}

StoreResult<std::uint64_t> Store::srem(std::string_view key, std::span<const Bytes> members) {
  std::unique_lock lock(data_mutex_);
  return store::srem(data_, key, members);
}

StoreResult<std::vector<Bytes>> Store::smembers(std::string_view key) {
  // Exclusive even for a read, because the lookup may remove an expired key.
  std::unique_lock lock(data_mutex_);
  return store::smembers(data_, key);
}

StoreResult<bool> Store::sismember(std::string_view key, std::string_view member) {
  std::unique_lock lock(data_mutex_);
  return store::sismember(data_, key, member);
}

}  // namespace halyard::store
