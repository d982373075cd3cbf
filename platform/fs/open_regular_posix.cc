#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/open_regular.h"
#include "platform/fs/system_error.h"

namespace platform::fs {

tl::expected<os::OwnedDescriptor, Error> OpenRegularFile(const std::string& path, int flags,
                                                         mode_t mode) {
  os::OwnedDescriptor descriptor(RetryOnInterrupt([&] {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  }));
  if (!descriptor.valid()) {
    // A final symbolic link is refused with ELOOP; a pipe without a reader and a socket with
    // ENXIO.
    if (errno == ELOOP || errno == ENXIO) return tl::unexpected(NotRegularFileError(path, errno));
    return tl::unexpected(SystemError(errno, "open", path));
  }
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) {
    return tl::unexpected(SystemError(errno, "stat", path));
  }
  if (!S_ISREG(status.st_mode)) return tl::unexpected(NotRegularFileError(path));
  return descriptor;
}

}  // namespace platform::fs
