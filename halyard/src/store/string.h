// The rules of the commands on String values (GET, SET, MGET) on a key space in hand, written
// once in string.cc for the Store operations (store.h, which take the key space's lock around
// them) and the script commands alike.
//
// Threading: the rules take no lock. The caller holds the key space's lock: the read lock for
// those on a const KeySpace, else the write lock.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/store_error.h"

namespace halyard::store {

class KeySpace;

// GET: the live String's bytes; none for a missing or expired key (which stays in place: the
// caller that holds the write lock removes it first); WrongType for a live key of another kind.
StoreResult<std::optional<Bytes>> get(const KeySpace& data, std::string_view key);
// SET: stores a String under the key, replacing a value of any kind and its deadline. With
// `nx` a live key is left alone, with `xx` a missing or expired one; then the answer is false.
bool set(KeySpace& data, std::string_view key, Bytes value, std::optional<TimeToLive> ttl, bool nx,
         bool xx);
// The same with the value's bytes in hand, copied once, where the key map keeps its strings
// (KeySpace::string_for_entry).
bool set(KeySpace& data, std::string_view key, std::string_view value,
         std::optional<TimeToLive> ttl, bool nx, bool xx);
// MGET: per key, in order: the bytes of a live String, else none (no WrongType).
std::vector<std::optional<Bytes>> mget(const KeySpace& data, std::span<const Bytes> keys);

}  // namespace halyard::store
