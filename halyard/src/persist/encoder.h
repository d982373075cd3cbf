// Encoding of a store into the bytes of a data file, from its snapshot records or straight
// from the live key map.
//
// Every record is an array of its fields without names, a byte string an array of unsigned
// integers (one per byte), the value kind a one-entry map keyed by its name, every integer in
// its shortest unsigned form and every score as a 64-bit float.
//
// Threading: encode_store is a pure function; encode_live_store reads the key map and the
// script cache, whose read locks its caller holds for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "halyard/src/persist/file_buffer.h"
#include "halyard/src/persist/persist_error.h"
#include "halyard/src/persist/records.h"
#include "halyard/src/store/key_space.h"
#include "halyard/src/store/store.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// The whole file, built in memory. Fails with Serialization only for a list, byte string or
// text longer than 4294967295 elements, which the format cannot hold.
tl::expected<std::string, PersistError> encode_store(const PersistableStore& store);

// What a snapshot taken at `taken_at` keeps of an entry: nothing when it has expired (the
// clock is read anew for each entry), else its whole milliseconds left, rounded down, or no
// time to live.
struct KeptEntry {
  bool live = false;
  std::optional<std::uint64_t> ttl_remaining_ms;
};
KeptEntry kept_in_snapshot(const store::KeySpace& keys, const store::Entry& entry,
                           store::Instant taken_at);

// An element that left a list for a caller that has not received it: owed to the list, and
// written as if pushed back at the end it left (several owed to one end in any order). A key
// that now holds another kind gets none; a missing or expired key becomes a list of what it is
// owed, without a time to live.
struct OwedElement {
  store::Bytes key;
  store::ListEnd end = store::ListEnd::Left;
  store::Bytes element;
};

// The same bytes as encode_store of take_snapshot at this moment, written from the live
// values themselves, without copying them into records first, with the owed elements in their
// lists.
tl::expected<FileBuffer, PersistError> encode_live_store(const store::KeySpace& keys,
                                                         const store::ScriptCache& scripts,
                                                         std::span<const OwedElement> owed = {});

}  // namespace halyard::persist
