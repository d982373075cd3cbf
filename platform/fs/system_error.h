// The Error of a failed system call in platform/fs, with the operation and the path as its
// context. Internal to platform/fs.
//
// Threading: pure functions.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/os/error_number.h"

namespace platform::fs {

inline Error SystemError(int error_number, std::string_view operation, std::string_view path) {
  os::ErrorNumber read =
      os::ReadErrorNumber(error_number, std::string(operation) + " " + std::string(path));
  return Error{read.not_found ? ErrorKind::kNotFound : ErrorKind::kFailed, std::move(read.message),
               read.code};
}

// The Error of a path that is not a regular file where one is required; `code` is the error
// number of the open that refused it, else 0.
inline Error NotRegularFileError(std::string_view path, int code = 0) {
  return Error{ErrorKind::kFailed, "open " + std::string(path) + ": not a regular file", code};
}

// Runs `call` again while it fails with EINTR.
template <class Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

}  // namespace platform::fs
