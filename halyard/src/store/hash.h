// HashValue: the payload of a Hash value, a map from field to value with a seed of its own,
// and the rules of the hash commands on a key space in hand. Each rule is written once here
// and called by the Store operation (store.h, which takes the key space's write lock around
// it) and by the script command (which runs under the script's lock) alike.
//
// The rules follow one pattern: lazy expiry first (an expired key is removed and then counts
// as missing), then the kind test (a live key of another kind fails with WrongType and
// nothing changes). A missing key reads as an empty hash; HSET and HINCRBY create it. A hash
// that loses its last field stays under its key.
//
// Threading: guarded by the key map's lock, like every value; the rules take no lock and the
// caller holds the key space's write lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/element_slabs.h"
#include "halyard/src/store/store_error.h"

namespace halyard::store {

class KeySpace;

using HashValue = absl::flat_hash_map<Bytes, Bytes, BytesHash, BytesEqual>;

// An empty hash with a freshly drawn seed.
inline HashValue new_hash_value() { return HashValue(0, BytesHash::fresh()); }

// The fields' and values' strings made in `slabs`, in place: for a hash that gets its slabs. The
// table is kept, and each field taken out and put back with its strings made anew.
void move_into_slabs(HashValue& hash, ElementSlabs& slabs);

// A hash's fields and values in the hash's own walking order, as HGETALL hands them out.
using HashFields = std::vector<std::pair<Bytes, Bytes>>;

// A field and its value as HSET receives them: looked at, and copied only where kept.
using FieldAndValue = std::pair<std::string_view, std::string_view>;

inline constexpr char kHashValueNotAnInteger[] = "ERR hash value is not an integer";
inline constexpr char kIncrementOverflow[] = "ERR increment or decrement would overflow";

// HINCRBY on a hash in hand, its new strings made in `slabs` (null: on the heap): the field's value
// read as a signed 64-bit decimal (a missing field counts as 0) plus the amount, stored back as
// decimal text; the sum is the result. A value that does not read as one fails with
// kHashValueNotAnInteger, a sum outside the range with kIncrementOverflow, and then nothing
// changes.
StoreResult<std::int64_t> increment_field(HashValue& hash, ElementSlabs* slabs,
                                          std::string_view field, std::int64_t amount);

// HSET: sets the pairs in order; the number of fields that were new. A new field's bytes are
// copied into the hash, and every value's, since each is stored; a field already present is
// not copied again. A hash that the pairs may take to kSlabElements fields gets its slabs
// first (value.h).
StoreResult<std::uint64_t> hset(KeySpace& data, std::string_view key,
                                std::span<const FieldAndValue> pairs);
// HGET: the field's value; none for a missing key or field.
StoreResult<std::optional<Bytes>> hget(KeySpace& data, std::string_view key,
                                       std::string_view field);
// HDEL: removes the named fields; the number that were there.
StoreResult<std::uint64_t> hdel(KeySpace& data, std::string_view key,
                                std::span<const Bytes> fields);
// HVALS: the values in the hash's own walking order.
StoreResult<std::vector<Bytes>> hvals(KeySpace& data, std::string_view key);
// HGETALL: the fields and values in the hash's own walking order.
StoreResult<HashFields> hgetall(KeySpace& data, std::string_view key);
// HEXISTS: whether the field is there.
StoreResult<bool> hexists(KeySpace& data, std::string_view key, std::string_view field);
// HINCRBY: increment_field on the hash.
StoreResult<std::int64_t> hincrby(KeySpace& data, std::string_view key, std::string_view field,
                                  std::int64_t amount);

}  // namespace halyard::store
