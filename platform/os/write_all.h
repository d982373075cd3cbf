// Writing a whole buffer to a descriptor: the one writer behind the file operations and the
// standard streams.
//
// Threading: safe from any thread for distinct descriptors, and from a signal handler (it calls
// only write and poll and allocates nothing).
#pragma once

#include <string_view>

#include <tl/expected.hpp>

namespace platform::os {

// Writes every byte, continuing after short and interrupted writes. A descriptor left
// non-blocking that cannot take more now is waited on until it can, so a slow reader gets the
// whole buffer as from a blocking descriptor. Fails with the system's error number, or with 0
// when a write accepted no bytes (it would never finish).
tl::expected<void, int> WriteAll(int descriptor, std::string_view bytes);

}  // namespace platform::os
