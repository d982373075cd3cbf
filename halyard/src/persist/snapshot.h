// Snapshot of a Store into a PersistableStore, saving it to a data file, and restoring a
// Store from one.
//
// Threading: take_snapshot holds the key map's read lock and inside it the script cache's read
// lock for the copy only. save_to_file holds the same two while it encodes the file straight
// from the live values (faster than a copy, so the locks are held for less time than a copy
// would take); writing the file runs without store locks. restore_snapshot swaps in the key
// map under its write lock, then the script cache under its own; it never holds both. Saves of
// one path, from any thread or process, take turns at the temporary file.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "halyard/src/persist/encoder.h"
#include "halyard/src/persist/file_io.h"
#include "halyard/src/persist/persist_error.h"
#include "halyard/src/persist/records.h"
#include "halyard/src/store/store.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// Every live key with its remaining time to live in whole milliseconds (rounded down), and
// every cached script. Expired keys are left out, not removed.
PersistableStore take_snapshot(const store::Store& store);

// The bytes of the file that save_to_file writes, encoded under the store's read locks, with
// every owed element in its list (encoder.h): put at the end it left, as if pushed back there.
tl::expected<FileBuffer, PersistError> encode_snapshot(const store::Store& store,
                                                       std::span<const OwedElement> owed = {});

// Encode what take_snapshot would copy, the same bytes, and replace the file at the path
// through path + ".tmp".
tl::expected<void, PersistError> save_to_file(const store::Store& store, const std::string& path,
                                              const platform::fs::ReplaceFault& fault = {});

// None when nothing is at the path.
tl::expected<std::optional<PersistableStore>, PersistError> load_from_file(const std::string& path);

// Replaces the store's whole key map and script cache with the file's content. A missing file
// succeeds and a failure is returned; in both cases the store is left as it was. Meant for a
// store nobody else uses yet.
tl::expected<void, PersistError> restore_snapshot(store::Store& store, const std::string& path);

}  // namespace halyard::persist
