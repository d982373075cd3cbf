// The rules of the hash commands (hash.h) and the Store operations that run them under the
// key space's write lock.
#include "halyard/src/store/number_text.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

namespace {

// The live hash under the key, null when the key is missing; WrongType for another kind.
StoreResult<HashValue*> live_hash(KeySpace& data, std::string_view key) {
  // A wrong kind passes through map as the error, so callers see null only for a missing key. The
  // pointer leads into the key space and is good only while the lock is held.
  return data.find_live_of_kind(key, ValueKind::Hash).map([](Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_hash();
  });
}

// As live_hash, but a missing key first gets an empty hash without a deadline; the entry, so
// that the hash's strings can be made in its slabs.
StoreResult<Entry*> hash_entry_or_create(KeySpace& data, std::string_view key) {
  return data.find_or_create(key, ValueKind::Hash, &Entry::new_hash);
}

}  // namespace

// Builds a second hash with the same hash function whose fields and values are all made in the
// slabs; the source stays as it was. Reserving first spares the new table from growing during the
// copy.
HashValue hash_in_slabs(const HashValue& hash, ElementSlabs& slabs) {
  HashValue moved(0, hash.hash_function());
  moved.reserve(hash.size());
  for (const auto& [field, value] : hash) moved.emplace(slabs.make(field), slabs.make(value));
  return moved;
}

// A missing field counts as 0. Both checks come before the first write, so a failure leaves the
// hash unchanged: "10" with amount -3 becomes "7" and returns 7, while "abc" fails and stays.
StoreResult<std::int64_t> increment_field(HashValue& hash, ElementSlabs* slabs,
                                          std::string_view field, std::int64_t amount) {
  const auto it = hash.find(field);
  std::int64_t current = 0;
  if (it != hash.end()) {
    // Invalid UTF-8 never reads as a number, so the bytes are parsed as they are.
    const std::optional<std::int64_t> stored = parse_int64(it->second);
    if (!stored) return tl::unexpected(StoreError::custom(kHashValueNotAnInteger));
    current = *stored;
  }
  std::int64_t sum = 0;
  // Signed overflow would be undefined, so the builtin reports it instead: 9223372036854775807
  // plus 1 is refused, and so is a sum below the lowest int64.
  if (__builtin_add_overflow(current, amount, &sum)) {
    return tl::unexpected(StoreError::custom(kIncrementOverflow));
  }
  Bytes text = element_bytes(slabs, format_int64(sum));
  if (it == hash.end()) {
    hash.emplace(element_bytes(slabs, field), std::move(text));
  } else {
    // The iterator from the first find is still good here, as nothing has been inserted since.
    it->second = std::move(text);
  }
  return sum;
}

// Returns the number of new fields, not of pairs. Pairs apply in order, so a repeated field keeps
// its last value: (a,1), (a,2) on a missing key returns 1 and leaves a at 2.
StoreResult<std::uint64_t> hset(KeySpace& data, std::string_view key,
                                std::span<const FieldAndValue> pairs) {
  return hash_entry_or_create(data, key).map([&](Entry* entry) {
    // Comes before the hash and slabs pointers are taken, so that both reflect the state this call
    // leaves. It is given the present size and the number of pairs, which may include fields
    // already there.
    entry->value.give_slabs_when_large(entry->value.as_hash()->size(), pairs.size());
    HashValue* hash = entry->value.as_hash();
    ElementSlabs* slabs = entry->value.slabs();
    std::uint64_t added = 0;
    for (const auto& [field, value] : pairs) {
      // One probe: a new field is built in its slot, a present one only gets the value.
      bool inserted = false;
      const auto it = hash->lazy_emplace(field, [&](const HashValue::constructor& construct) {
        construct(element_bytes(slabs, field), element_bytes(slabs, value));
        inserted = true;
      });
      if (inserted) {
        ++added;
      } else {
        it->second = element_bytes(slabs, value);
      }
    }
    return added;
  });
}

// An empty optional stands for a missing key as well as a missing field; a key of another kind is
// an error instead.
StoreResult<std::optional<Bytes>> hget(KeySpace& data, std::string_view key,
                                       std::string_view field) {
  return live_hash(data, key).map([&](HashValue* hash) -> std::optional<Bytes> {
    if (hash == nullptr) return std::nullopt;
    const auto it = hash->find(field);
    if (it == hash->end()) return std::nullopt;
    return it->second;
  });
}

StoreResult<std::uint64_t> hdel(KeySpace& data, std::string_view key,
                                std::span<const Bytes> fields) {
  return live_hash(data, key).map([&](HashValue* hash) -> std::uint64_t {
    if (hash == nullptr) return 0;
    std::uint64_t removed = 0;
    // Each erase gives 1 or 0, so a field named twice counts once: a, a, b on a hash holding only
    // a returns 1.
    for (const Bytes& field : fields) removed += hash->erase(field);
    return removed;
  });
}

// Values come in the table's own iteration order, which callers cannot rely on. A missing key
// gives an empty list.
StoreResult<std::vector<Bytes>> hvals(KeySpace& data, std::string_view key) {
  return live_hash(data, key).map([](HashValue* hash) {
    std::vector<Bytes> values;
    if (hash == nullptr) return values;
    values.reserve(hash->size());
    for (const auto& [field, value] : *hash) values.push_back(value);
    return values;
  });
}

StoreResult<HashFields> hgetall(KeySpace& data, std::string_view key) {
  return live_hash(data, key).map([](HashValue* hash) {
    HashFields fields;
    if (hash == nullptr) return fields;
    fields.assign(hash->begin(), hash->end());
    return fields;
  });
}

StoreResult<bool> hexists(KeySpace& data, std::string_view key, std::string_view field) {
  return live_hash(data, key).map(
      [&](HashValue* hash) { return hash != nullptr && hash->contains(field); });
}

StoreResult<std::int64_t> hincrby(KeySpace& data, std::string_view key, std::string_view field,
                                  std::int64_t amount) {
  // Not chained with map as elsewhere, because increment_field returns a StoreResult itself and
  // map would nest one in the other.
  StoreResult<Entry*> entry = hash_entry_or_create(data, key);
  if (!entry) return tl::unexpected(std::move(entry.error()));
  (*entry)->value.give_slabs_when_large((*entry)->value.as_hash()->size(), 1);
  // A hash just created here does not stay empty through an error: its field is missing, and 0
  // plus any amount fits.
  return increment_field(*(*entry)->value.as_hash(), (*entry)->value.slabs(), field, amount);
}

// The store:: prefix is needed in these members, since a plain hset would find the member itself.
// The lock is held until the result has been built.
StoreResult<std::uint64_t> Store::hset(std::string_view key, std::span<const FieldAndValue> pairs) {
  std::unique_lock lock(data_mutex_);
  return store::hset(data_, key, pairs);
}

// Reads take the lock exclusively too, as the lookup works on a mutable KeySpace, so two of them
// do not run side by side.
StoreResult<std::optional<Bytes>> Store::hget(std::string_view key, std::string_view field) {
  std::unique_lock lock(data_mutex_);
  return store::hget(data_, key, field);
}

StoreResult<std::uint64_t> Store::hdel(std::string_view key, std::span<const Bytes> fields) {
  std::unique_lock lock(data_mutex_);
  return store::hdel(data_, key, fields);
}

StoreResult<std::vector<Bytes>> Store::hvals(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return store::hvals(data_, key);
}

// The whole hash is gathered under the lock, so the hold grows with its number of fields.
StoreResult<HashFields> Store::hgetall(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return store::hgetall(data_, key);
}

StoreResult<bool> Store::hexists(std::string_view key, std::string_view field) {
  std::unique_lock lock(data_mutex_);
  return store::hexists(data_, key, field);
}

StoreResult<std::int64_t> Store::hincrby(std::string_view key, std::string_view field,
                                         std::int64_t amount) {
  // One hold covers reading the old number and writing the sum, so concurrent increments of a
  // field do not lose one another.
  std::unique_lock lock(data_mutex_);
  return store::hincrby(data_, key, field, amount);
}

}  // namespace halyard::store
