// Replacing a file of the configuration folder. Internal to the configuration package.
//
// Threading: main thread only, like the package.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::config {

// Makes the configuration folder (mode 0700, "failed to create config directory: ") and
// replaces `path` atomically with `json` (mode 0600); a failed rename takes `rename_prefix`.
tl::expected<void, exception::Error> ReplaceConfigFile(const std::string& path,
                                                       const std::string& json,
                                                       std::string_view rename_prefix);

}  // namespace confab::internal::config
