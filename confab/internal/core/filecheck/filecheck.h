// The check made before a secret file is read: the path must name a regular file (not a
// symbolic link, folder, device, pipe or socket) owned by the current user.
//
// Threading: may be called from any thread.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::core::filecheck {

// Looks at the path itself, never through a final symbolic link. A path that cannot be looked
// at (a missing file included, which stays recognisable by IsNotFound) gives that failure
// unchanged; a path of another kind or owner gives a "security check failed" error.
tl::expected<void, exception::Error> ValidateBeforeRead(const std::string& path);

}  // namespace confab::internal::core::filecheck
