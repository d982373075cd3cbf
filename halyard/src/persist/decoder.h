// Decoding of a data file's bytes into a PersistableStore.
//
// The reader is driven by the record types and accepts every MessagePack encoding of each
// form, records as arrays of their fields or as maps by field name or position, byte strings
// as arrays of integers or as bin values, the value kind by name or by index. It reads one
// value from the start and ignores any bytes after it. At most 1023 arrays and maps may nest.
//
// Threading: a pure function.
#pragma once

#include <string_view>

#include "halyard/src/persist/persist_error.h"
#include "halyard/src/persist/records.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// Fails with Deserialization and the first violation's text.
tl::expected<PersistableStore, PersistError> decode_store(std::string_view file);

}  // namespace halyard::persist
