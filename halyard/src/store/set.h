// SetValue: the payload of a Set value, a hash set of members with a seed of its own.
// The store's set operations are members of Store (store.h), implemented in set.cc.
//
// Threading: guarded by the key map's lock, like every value.
#pragma once

#include "absl/container/flat_hash_set.h"
#include "halyard/src/store/bytes.h"

namespace halyard::store {

using SetValue = absl::flat_hash_set<Bytes, BytesHash, BytesEqual>;

// An empty set with a freshly drawn seed.
inline SetValue new_set_value() { return SetValue(0, BytesHash::fresh()); }

}  // namespace halyard::store
