// File access of the data file: replacing a file through a temporary one, and reading a whole
// file. Every system call goes through a FileSystem, so a test can make one step fail.
//
// Threading: the functions may run on any thread; two replacements of one path at the same
// time would share their temporary file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "halyard/src/persist/persist_error.h"
#include "tl/expected.hpp"

namespace halyard::persist {

// The system calls of a save. Each gives 0 (or the descriptor, or the bytes written) on
// success and -1 with errno set on failure, as the system does.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int create_truncate(const std::string& path);
  virtual ssize_t write(int fd, const char* data, std::size_t size);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(const std::string& from, const std::string& to);
  virtual int remove(const std::string& path);
};

// The FileSystem that makes the real calls.
FileSystem& system_file_system();

// Writes the bytes to path + ".tmp" (never through a link planted there), flushes it to stable
// storage, closes it and renames it over the path. On a failure of any step, the close
// included, the temporary name is removed and the path is left untouched.
tl::expected<void, PersistError> replace_file(const std::string& path, std::string_view bytes,
                                              FileSystem& fs = system_file_system());

// The whole file; none when nothing is at the path or its folder is missing (ENOENT). Every
// other failure to look at, open or read the path is an IO error.
tl::expected<std::optional<std::string>, PersistError> read_file_if_present(
    const std::string& path);

}  // namespace halyard::persist
