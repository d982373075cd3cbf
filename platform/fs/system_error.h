// Turns a failed system call's error number into an Error, in one place, so that "not found"
// stays its own kind everywhere. Internal to platform/fs.
//
// Threading: pure functions.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs/fs.h"

namespace platform::fs {

inline Error SystemError(int error_number, std::string_view operation, std::string_view path) {
  Error error;
  error.kind = error_number == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed;
  error.message = std::string(operation) + " " + std::string(path) + ": " +
                  std::generic_category().message(error_number);
  return error;
}

// Runs `call` again while it fails with EINTR.
template <class Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

}  // namespace platform::fs
