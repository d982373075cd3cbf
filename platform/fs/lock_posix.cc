#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"

namespace platform::fs {

tl::expected<LockFile, Error> LockFile::Open(const std::string& path) {
  int descriptor =
      RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); });
  if (descriptor < 0) return tl::unexpected(SystemError(errno, "open", path));
  return LockFile(descriptor);
}

LockFile::LockFile(LockFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool LockFile::TryLockExclusive() {
  return descriptor_ >= 0 &&
         RetryOnInterrupt([&] { return ::flock(descriptor_, LOCK_EX | LOCK_NB); }) == 0;
}

void LockFile::Unlock() {
  if (descriptor_ >= 0) ::flock(descriptor_, LOCK_UN);
}

}  // namespace platform::fs
