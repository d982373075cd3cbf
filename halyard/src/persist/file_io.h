// File access of the data file: replacing it through the temporary file beside it, and reading
// it whole, with the failures worded as PersistErrors.
//
// Threading: the functions may run on any thread; replacements of one path, in this process or
// others, take turns at the temporary file, each waiting for the one before to finish.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halyard/src/persist/file_buffer.h"
#include "halyard/src/persist/persist_error.h"
#include "platform/fs/fs.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// Writes the bytes to path + ".tmp" (never through a link planted there), flushes it to stable
// storage, closes it and renames it over the path, holding the temporary file's lock from
// before it is emptied until after the rename. On a failure of any step, the close included,
// the temporary name is removed and the path is left untouched; a temporary name held by a
// folder, named pipe, device or socket fails the save without waiting and is left alone. The
// folder is then flushed; one that may not be read is replaced without that flush. A failed
// flush fails the save with a text that says the new file is in place but may not be durable.
// `fault` is the test seam of the replacement.
tl::expected<void, PersistError> replace_file(const std::string& path, std::string_view bytes,
                                              const platform::fs::ReplaceFault& fault = {});

// The whole file; none when nothing is at the path or its folder is missing (ENOENT). Every
// other failure to look at, open or read the path is an IO error, and so is a path that is not
// a regular file (a folder, named pipe, device or socket), which is never waited on or read.
tl::expected<std::optional<FileBuffer>, PersistError> read_file_if_present(const std::string& path);

}  // namespace halyard::persist
