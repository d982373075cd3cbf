// Opening a regular file for writing where a link, a folder or a special file may stand in its
// place, shared by appends and lock files. Internal to platform/fs.
//
// Threading: safe from any thread.
#pragma once

#include <sys/types.h>

#include <string>

#include <tl/expected.hpp>

#include "platform/fs/fs.h"
#include "platform/os/owned_descriptor.h"

namespace platform::fs {

// Opens `path` with `flags` (creating it with `mode` when they ask for it) only when it is a
// regular file: a final symbolic link, a dangling one included, is refused rather than followed
// (so nothing is ever created at a link's target), nothing waits on the open, a pipe, device or
// socket fails with "open <path>: not a regular file", and a folder with the open's own error
// ("open <path>: Is a directory").
tl::expected<os::OwnedDescriptor, Error> OpenRegularFile(const std::string& path, int flags,
                                                         mode_t mode);

}  // namespace platform::fs
