// SetValue: the payload of a Set value, a hash set of members with a seed of its own, and the
// rules of the set commands on a key space in hand, written once here for the Store
// operation (store.h, which takes the key space's write lock around it) and the script
// command alike.
//
// Each rule does lazy expiry first (an expired key is removed and then counts as missing),
// then the kind test (a live key of another kind fails with WrongType and nothing changes).
// A missing key reads as an empty set; SADD creates it. A set that loses its last member
// stays under its key.
//
// Threading: guarded by the key map's lock, like every value; the rules take no lock and the
// caller holds the key space's write lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/store_error.h"

namespace halyard::store {

class KeySpace;

using SetValue = absl::flat_hash_set<Bytes, BytesHash, BytesEqual>;

// An empty set with a freshly drawn seed.
inline SetValue new_set_value() { return SetValue(0, BytesHash::fresh()); }

// SADD: adds the members; the number that were new.
StoreResult<std::uint64_t> sadd(KeySpace& data, std::string_view key,
                                std::span<const Bytes> members);
// SREM: removes the members; the number that were there.
StoreResult<std::uint64_t> srem(KeySpace& data, std::string_view key,
                                std::span<const Bytes> members);
// SMEMBERS: the members in the set's own walking order.
StoreResult<std::vector<Bytes>> smembers(KeySpace& data, std::string_view key);
// SISMEMBER: whether the member is there.
StoreResult<bool> sismember(KeySpace& data, std::string_view key, std::string_view member);

}  // namespace halyard::store
