// The rules of the commands on keys of every kind (TTL, KEYS, DEL, EXISTS, EXPIRE) on a key
// space in hand, written once in keys.cc for the Store operations (store.h, which take the
// key space's lock around them) and the script commands alike.
//
// Threading: the rules take no lock. The caller holds the key space's lock: the read lock for
// those on a const KeySpace, else the write lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/value.h"
#include "halyard/src/store/value_release.h"

namespace halyard::store {

class KeySpace;

// TTL: -2 for a missing or expired key (an expired key is removed), -1 for a key without a
// deadline, else the whole seconds left, rounded down.
std::int64_t ttl(KeySpace& data, std::string_view key);
// KEYS: the live keys that glob_match accepts, in map order.
std::vector<Bytes> keys(const KeySpace& data, std::string_view pattern);
// DEL: removes every given key that is present; counts those that had not expired (a key
// named twice counts once).
std::uint64_t del(KeySpace& data, std::span<const Bytes> keys);
// The same with the removed keys' values appended to `dropped` and the names of those that are
// not Strings to `dropped_keys`, unfreed, for the Store's DEL, which frees them after giving the
// lock back (release_values).
std::uint64_t del(KeySpace& data, std::span<const std::string_view> keys, DroppedValues& dropped,
                  DroppedKeys& dropped_keys);
// EXISTS: how many of the given keys are live; a key named n times counts n times. Expired
// keys are skipped and left in place.
std::uint64_t exists(const KeySpace& data, std::span<const Bytes> keys);
// EXPIRE: sets a live key's deadline to now plus the time to live (saturating); false for a
// missing or expired key (an expired key is removed).
bool expire(KeySpace& data, std::string_view key, TimeToLive ttl);

}  // namespace halyard::store
