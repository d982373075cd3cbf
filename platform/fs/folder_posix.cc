/*
 * Lists the entries of a folder and appends to a file through a descriptor that stays open. A
 * listing is all or nothing: a read error drops the entries gathered so far. Failed system calls
 * come back as error values built from errno.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/open_regular.h"
#include "platform/fs/system_error.h"

namespace platform::fs {

tl::expected<std::vector<FolderEntry>, Error> ListFolder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return tl::unexpected(SystemError(errno, "open", path));
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry item{entry->d_name, entry->d_type == DT_DIR};
    // Some file systems leave the type unknown, so it is looked up. Links are not followed: a link
    // to a folder is no folder here, just as when readdir reports the type. An entry whose lookup
    // fails counts as no folder.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      item.is_folder =
          ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(status.st_mode);
    }
    entries.push_back(std::move(item));
  }
  // Saved first because closedir may change errno.
  const int read_error = errno;
  ::closedir(folder);
  if (read_error != 0) return tl::unexpected(SystemError(read_error, "read", path));
  return entries;
}

tl::expected<AppendFile, Error> AppendFile::Open(const std::string& path, mode_t mode) {
  auto descriptor = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, mode);
  if (!descriptor) return tl::unexpected(std::move(descriptor.error()));
  // Release gives up the descriptor, so the local owner does not close it on return.
  return AppendFile(descriptor->Release(), path);
}

tl::expected<std::uint64_t, Error> AppendFile::Size() const {
  struct stat status {};
  if (::fstat(descriptor_.get(), &status) != 0)
    return tl::unexpected(SystemError(errno, "stat", path_));
  return static_cast<std::uint64_t>(status.st_size);
}

// Makes one write, which may take fewer bytes than given; the count returned tells the caller what
// remains.
tl::expected<std::size_t, Error> AppendFile::Append(std::string_view bytes) {
  ssize_t written =
      RetryOnInterrupt([&] { return ::write(descriptor_.get(), bytes.data(), bytes.size()); });
  if (written < 0) return tl::unexpected(SystemError(errno, "write", path_));
  return static_cast<std::size_t>(written);
}

}  // namespace platform::fs
