// Reading and replacing a file of the configuration folder. Internal to the configuration
// package.
//
// Threading: main thread only, like the package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::config {

// "config.json" names one open id and "agent.json" two short names: a file larger than this is
// not one the program wrote, and is refused unread.
inline constexpr std::uint64_t kMaxConfigFileBytes = 1024 * 1024;

// The content of `path` when it is a regular file (a symbolic link is followed) of at most
// kMaxConfigFileBytes; a pipe or device is refused without waiting on it. A missing file stays
// recognisable by IsNotFound.
tl::expected<std::string, exception::Error> ReadConfigFile(const std::string& path);

// Makes the configuration folder (mode 0700, "failed to create config directory: ") and
// replaces `path` atomically with `json` (mode 0600); a failed rename takes `rename_prefix`.
tl::expected<void, exception::Error> ReplaceConfigFile(const std::string& path,
                                                       const std::string& json,
                                                       std::string_view rename_prefix);

// Whether ReplaceConfigFile could replace `path` with up to `room` bytes now: the folder is made
// and takes a new file of that size, which is removed, and no folder stands at `path`. Fails
// with ReplaceConfigFile's texts.
tl::expected<void, exception::Error> CheckConfigFileRoom(const std::string& path, std::size_t room,
                                                         std::string_view rename_prefix);

// Removes the temporary files that replacements of "config.json" and "agent.json" killed before
// their rename left, from one listing of the configuration folder, appending the path of each to
// `removed`; the caller holds the token lock, which every replacement of a configuration file
// holds. Fails naming each file it could not remove, after the others went.
tl::expected<void, exception::Error> RemoveLeftConfigTemporaries(std::vector<std::string>& removed);

}  // namespace confab::internal::config
