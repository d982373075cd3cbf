// Shows an address in the user's browser through the system tool "open".
//
// Threading: may be called from any thread; the started tool runs on by itself.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::core::browser {

// Starts "open", found on the executable search path, with `address` as its one argument and no
// shell in between, and returns without waiting for it. Fails only when it cannot be started.
tl::expected<void, exception::Error> Open(const std::string& address);

}  // namespace confab::internal::core::browser
