// Turns a failed system call's error number into an Error, in one place, so that "not found"
// stays its own kind everywhere. Internal to platform/os.
//
// Threading: pure function.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os/os.h"

namespace platform::os {

inline Error SystemError(int error_number, const std::string& context) {
  return Error{error_number == ENOENT ? ErrorKind::kNotFound : ErrorKind::kFailed,
               context + ": " + std::generic_category().message(error_number)};
}

}  // namespace platform::os
