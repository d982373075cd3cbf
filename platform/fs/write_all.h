// Writing a whole buffer to a descriptor, shared by the file operations. Internal to
// platform/fs.
//
// Threading: safe from any thread for distinct descriptors.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/fs/fs.h"

namespace platform::fs {

// Writes every byte, continuing after short and interrupted writes. Fails with the system's
// error number, or with 0 when a write accepted no bytes (it would never finish).
tl::expected<void, int> WriteAll(int descriptor, std::string_view bytes);

// The Error of a failed WriteAll on `path`.
Error WriteError(int error_number, const std::string& path);

}  // namespace platform::fs
