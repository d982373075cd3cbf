// The Error of a failed system call in platform/os. Internal to platform/os.
//
// Threading: pure function.
#pragma once

#include <string>

#include "platform/os/error_number.h"
#include "platform/os/os.h"

namespace platform::os {

inline Error SystemError(int error_number, const std::string& context) {
  ErrorNumber read = ReadErrorNumber(error_number, context);
  return Error{read.not_found ? ErrorKind::kNotFound : ErrorKind::kFailed, std::move(read.message),
               read.code};
}

}  // namespace platform::os
