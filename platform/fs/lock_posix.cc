/*
 * Opens lock files through the shared regular-file open and takes or drops a flock lock on the
 * descriptor each LockFile owns.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/fs/open_regular.h"
#include "platform/fs/system_error.h"

namespace platform::fs {

tl::expected<LockFile, Error> LockFile::Open(const std::string& path) {
  auto descriptor = OpenRegularFile(path, O_RDWR | O_CREAT, 0600);
  if (!descriptor) return tl::unexpected(std::move(descriptor.error()));
  // Release hands the descriptor over, so the local owner does not close it on return.
  return LockFile(descriptor->Release());
}

tl::expected<LockFile, Error> LockFile::OpenExisting(const std::string& path) {
  auto descriptor = OpenRegularFile(path, O_RDWR, 0);
  if (!descriptor) return tl::unexpected(std::move(descriptor.error()));
  return LockFile(descriptor->Release());
}

bool LockFile::TryLockExclusive() {
  // With LOCK_NB a lock held elsewhere makes flock fail at once.
  return descriptor_.valid() &&
         RetryOnInterrupt([&] { return ::flock(descriptor_.get(), LOCK_EX | LOCK_NB); }) == 0;
}

void LockFile::Unlock() {
  if (descriptor_.valid()) ::flock(descriptor_.get(), LOCK_UN);
}

}  // namespace platform::fs
