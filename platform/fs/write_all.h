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

// Writes every byte, continuing after short writes; `path` names the file in the error.
tl::expected<void, Error> WriteAll(int descriptor, std::string_view bytes, const std::string& path);

}  // namespace platform::fs
