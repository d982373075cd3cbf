// The Error of a failed whole-buffer write (platform/os's WriteAll), shared by the file
// operations. Internal to platform/fs.
//
// Threading: pure function.
#pragma once

#include <string>

#include "platform/fs/fs.h"

namespace platform::fs {

// The Error of a failed WriteAll on `path`.
Error WriteError(int error_number, const std::string& path);

}  // namespace platform::fs
