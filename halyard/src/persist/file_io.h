// File access of the data file: replacing it through the temporary file beside it, and reading
// it whole, with the failures worded as PersistErrors.
//
// Threading: the functions may run on any thread; two replacements of one path at the same
// time would share their temporary file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halyard/src/persist/persist_error.h"
#include "platform/fs/fs.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// Writes the bytes to path + ".tmp" (never through a link planted there), flushes it to stable
// storage, closes it and renames it over the path. On a failure of any step, the close
// included, the temporary name is removed and the path is left untouched. `fault` is the test
// seam of the replacement.
tl::expected<void, PersistError> replace_file(const std::string& path, std::string_view bytes,
                                              const platform::fs::ReplaceFault& fault = {});

// The whole file; none when nothing is at the path or its folder is missing (ENOENT). Every
// other failure to look at, open or read the path is an IO error.
tl::expected<std::optional<std::string>, PersistError> read_file_if_present(
    const std::string& path);

}  // namespace halyard::persist
