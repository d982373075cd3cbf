// The Error of a failed system call in platform/fs, with the operation and the path as its
// context, the path in its shown form. Internal to platform/fs.
//
// Threading: pure functions.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/os/error_number.h"
#include "platform/text/quote.h"

namespace platform::fs {

// A path as error texts quote it: paths come from users, settings and folder listings, so a
// name holding an escape sequence, a line feed or bytes that are not UTF-8 is shown in the
// one-line shown form of platform/text and cannot steer the terminal or add lines.
inline std::string ShownPath(std::string_view path) { return text::EscapeControlsInLine(path); }

inline Error SystemError(int error_number, std::string_view operation, std::string_view path) {
  os::ErrorNumber read =
      os::ReadErrorNumber(error_number, std::string(operation) + " " + ShownPath(path));
  return Error{read.not_found ? ErrorKind::kNotFound : ErrorKind::kFailed, std::move(read.message),
               read.code};
}

// The Error of a path that is not a regular file where one is required; `code` is the error
// number of the open that refused it, else 0.
inline Error NotRegularFileError(std::string_view path, int code = 0) {
  return Error{ErrorKind::kFailed, "open " + ShownPath(path) + ": not a regular file", code};
}

// Runs `call` again while it fails with EINTR.
template <class Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

}  // namespace platform::fs
