// The guard of every secret-file read: the path must name a regular file (not a symbolic link,
// folder, device, pipe or socket) owned by the current user, and the file checked is the file
// read, because both happen on one descriptor opened without following a final link.
//
// Threading: may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"
#include "platform/fs/fs.h"

namespace confab::internal::core::filecheck {

struct ReadFailure {
  // False when the check refused the path or could not look at it; true when the check passed
  // and the read itself failed.
  bool reading = false;
  exception::Error error;
};

// The content of the secret file at `path`. A path that cannot be looked at (a missing file
// included, which stays recognisable by IsNotFound) gives that failure unchanged; a path of
// another kind or owner gives a "security check failed" error; a file of more than `max_bytes`
// fails as a read would.
tl::expected<std::string, ReadFailure> ValidateAndRead(
    const std::string& path, std::uint64_t max_bytes = platform::fs::kAnySize);

}  // namespace confab::internal::core::filecheck
