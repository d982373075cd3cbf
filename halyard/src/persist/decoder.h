// Decoding of a data file's bytes into a PersistableStore.
//
// The reader is driven by the record types and accepts every MessagePack encoding of each
// form, records as arrays of their fields or as maps by field name or position, byte strings
// as arrays of integers or as bin values, the value kind by name or by index. It reads one
// value from the start and ignores any bytes after it. At most 1023 arrays and maps may nest.
//
// Threading: a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/persist/persist_error.h"
#include "halyard/src/persist/records.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// Fails with Deserialization and the first violation's text.
tl::expected<PersistableStore, PersistError> decode_store(std::string_view file);

// Takes the key entries of a file one at a time, as they are read, so that a reader can build
// its own values from them without keeping every record.
class EntrySink {
 public:
  // The smallest encoding of one (key, entry) pair: an array header, an empty key, and an
  // entry of a variant map, a variant index, an empty payload and a nil.
  static constexpr std::size_t kSmallestEntryBytes = 7;

  virtual ~EntrySink() = default;
  // The list claims `claimed` entries, which the `remaining` bytes of the file may not hold.
  virtual void expect(std::uint64_t claimed, std::size_t remaining) = 0;
  // Where the next entry is read into; given back to take() when it is whole.
  virtual std::pair<ByteString, PersistableEntry>& next() = 0;
  virtual void take() = 0;
};

// As decode_store, handing every entry to the sink in file order; gives the scripts. On a
// failure the sink may have taken the entries read before it.
tl::expected<std::vector<std::pair<std::string, std::string>>, PersistError> decode_entries(
    std::string_view file, EntrySink& sink);

}  // namespace halyard::persist
