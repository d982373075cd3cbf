#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"

namespace platform::fs {

tl::expected<LockFile, Error> LockFile::Open(const std::string& path) {
  int descriptor =
      RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); });
  if (descriptor < 0) return tl::unexpected(SystemError(errno, "open", path));
  return LockFile(descriptor);
}

bool LockFile::TryLockExclusive() {
  return descriptor_.valid() &&
         RetryOnInterrupt([&] { return ::flock(descriptor_.get(), LOCK_EX | LOCK_NB); }) == 0;
}

void LockFile::Unlock() {
  if (descriptor_.valid()) ::flock(descriptor_.get(), LOCK_UN);
}

}  // namespace platform::fs
