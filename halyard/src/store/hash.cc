// Operations on Hash values: HSET, HGET, HDEL, HVALS, HGETALL, HEXISTS and HINCRBY. Each
// takes the key space's write lock; a hash that loses its last field stays under its key.
#include "halyard/src/store/number_text.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

namespace {

// The live hash under the key, null when the key is missing; WrongType for another kind.
StoreResult<HashValue*> live_hash(KeySpace& data, std::string_view key) {
  return data.find_live_of_kind(key, ValueKind::Hash).map([](Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_hash();
  });
}

// As live_hash, but a missing key first gets an empty hash without a deadline.
StoreResult<HashValue*> hash_or_create(KeySpace& data, std::string_view key) {
  return data.find_or_create(key, ValueKind::Hash, &Entry::new_hash).map([](Entry* entry) {
    return entry->value.as_hash();
  });
}

}  // namespace

StoreResult<std::uint64_t> Store::hset(std::string_view key,
                                       std::span<const std::pair<Bytes, Bytes>> pairs) {
  std::unique_lock lock(data_mutex_);
  return hash_or_create(data_, key).map([&](HashValue* hash) {
    std::uint64_t added = 0;
    for (const auto& [field, value] : pairs) {
      if (hash->insert_or_assign(field, value).second) ++added;
    }
    return added;
  });
}

StoreResult<std::optional<Bytes>> Store::hget(std::string_view key, std::string_view field) {
  std::unique_lock lock(data_mutex_);
  return live_hash(data_, key).map([&](HashValue* hash) -> std::optional<Bytes> {
    if (hash == nullptr) return std::nullopt;
    const auto it = hash->find(field);
    if (it == hash->end()) return std::nullopt;
    return it->second;
  });
}

StoreResult<std::uint64_t> Store::hdel(std::string_view key, std::span<const Bytes> fields) {
  std::unique_lock lock(data_mutex_);
  return live_hash(data_, key).map([&](HashValue* hash) -> std::uint64_t {
    if (hash == nullptr) return 0;
    std::uint64_t removed = 0;
    for (const Bytes& field : fields) removed += hash->erase(field);
    return removed;
  });
}

StoreResult<std::vector<Bytes>> Store::hvals(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return live_hash(data_, key).map([](HashValue* hash) {
    std::vector<Bytes> values;
    if (hash == nullptr) return values;
    values.reserve(hash->size());
    for (const auto& [field, value] : *hash) values.push_back(value);
    return values;
  });
}

StoreResult<HashFields> Store::hgetall(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return live_hash(data_, key).map([](HashValue* hash) {
    HashFields fields;
    if (hash == nullptr) return fields;
    fields.assign(hash->begin(), hash->end());
    return fields;
  });
}

StoreResult<bool> Store::hexists(std::string_view key, std::string_view field) {
  std::unique_lock lock(data_mutex_);
  return live_hash(data_, key).map([&](HashValue* hash) {
    return hash != nullptr && hash->contains(field);
  });
}

StoreResult<std::int64_t> Store::hincrby(std::string_view key, std::string_view field,
                                         std::int64_t amount) {
  std::unique_lock lock(data_mutex_);
  return hash_or_create(data_, key).map([&](HashValue* hash) {
    const auto it = hash->find(field);
    // Text that does not read as a signed 64-bit decimal counts as 0. Invalid UTF-8 never
    // reads as one, so the bytes are parsed as they are.
    const std::int64_t current = it == hash->end() ? 0 : parse_int64(it->second).value_or(0);
    // Two's-complement wrap-around, computed unsigned so that overflow is defined.
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(current) +
                                               static_cast<std::uint64_t>(amount));
    Bytes text(format_int64(sum));
    if (it == hash->end()) {
      hash->emplace(Bytes(field), std::move(text));
    } else {
      it->second = std::move(text);
    }
    return sum;
  });
}

}  // namespace halyard::store
