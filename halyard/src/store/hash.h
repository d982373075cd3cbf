// HashValue: the payload of a Hash value, a map from field to value with a seed of its own.
// The store's hash operations are members of Store (store.h), implemented in hash.cc.
//
// Threading: guarded by the key map's lock, like every value.
#pragma once

#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"

namespace halyard::store {

using HashValue = absl::flat_hash_map<Bytes, Bytes, BytesHash, BytesEqual>;

// An empty hash with a freshly drawn seed.
inline HashValue new_hash_value() { return HashValue(0, BytesHash::fresh()); }

// A hash's fields and values in the hash's own walking order, as HGETALL hands them out.
using HashFields = std::vector<std::pair<Bytes, Bytes>>;

}  // namespace halyard::store
