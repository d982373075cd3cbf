// Encoding of a PersistableStore into the bytes of a data file.
//
// Every record is an array of its fields without names, a byte string an array of unsigned
// integers (one per byte), the value kind a one-entry map keyed by its name, every integer in
// its shortest unsigned form and every score as a 64-bit float.
//
// Threading: a pure function.
#pragma once

#include <string>

#include "halyard/src/persist/persist_error.h"
#include "halyard/src/persist/records.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// The whole file, built in memory. Fails with Serialization only for a list, byte string or
// text longer than 4294967295 elements, which the format cannot hold.
tl::expected<std::string, PersistError> encode_store(const PersistableStore& store);

}  // namespace halyard::persist
