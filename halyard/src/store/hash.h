// HashValue: the payload of a Hash value, a map from field to value with a seed of its own.
// The store's hash operations are members of Store (store.h), implemented in hash.cc.
//
// Threading: guarded by the key map's lock, like every value.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/store_error.h"

namespace halyard::store {

using HashValue = absl::flat_hash_map<Bytes, Bytes, BytesHash, BytesEqual>;

// An empty hash with a freshly drawn seed.
inline HashValue new_hash_value() { return HashValue(0, BytesHash::fresh()); }

// A hash's fields and values in the hash's own walking order, as HGETALL hands them out.
using HashFields = std::vector<std::pair<Bytes, Bytes>>;

inline constexpr char kHashValueNotAnInteger[] = "ERR hash value is not an integer";
inline constexpr char kIncrementOverflow[] = "ERR increment or decrement would overflow";

// HINCRBY on a hash in hand, for Store::hincrby and for script commands, which hold the key
// space's write lock themselves: the field's value read as a signed 64-bit decimal (a missing
// field counts as 0) plus the amount, stored back as decimal text; the sum is the result. A
// value that does not read as one fails with kHashValueNotAnInteger, a sum outside the range
// with kIncrementOverflow, and then nothing changes.
StoreResult<std::int64_t> increment_field(HashValue& hash, std::string_view field,
                                          std::int64_t amount);

}  // namespace halyard::store
