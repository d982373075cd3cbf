// Bytes from the operating system's cryptographic random source (through OpenSSL's generator).
//
// Threading: thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include <tl/expected.hpp>

#include "platform/crypto/error.h"

namespace platform::crypto {

// `count` random bytes, or an error when the generator cannot be seeded; std::bad_alloc when
// it cannot be set up for want of memory.
tl::expected<std::string, Error> RandomBytes(std::size_t count);

}  // namespace platform::crypto
