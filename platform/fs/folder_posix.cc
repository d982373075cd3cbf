#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"

namespace platform::fs {
namespace {

Error NotRegularFile(const std::string& path, int code) {
  return Error{ErrorKind::kFailed, "open " + path + ": not a regular file", code};
}

}  // namespace

tl::expected<std::vector<FolderEntry>, Error> ListFolder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return tl::unexpected(SystemError(errno, "open", path));
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry item{entry->d_name, entry->d_type == DT_DIR};
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      item.is_folder =
          ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(status.st_mode);
    }
    entries.push_back(std::move(item));
  }
  const int read_error = errno;
  ::closedir(folder);
  if (read_error != 0) return tl::unexpected(SystemError(read_error, "read", path));
  return entries;
}

tl::expected<AppendFile, Error> AppendFile::Open(const std::string& path, mode_t mode) {
  int descriptor = RetryOnInterrupt([&] {
    return ::open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  mode);
  });
  if (descriptor < 0) {
    // A final symbolic link is refused with ELOOP; a pipe without a reader and a socket with
    // ENXIO.
    if (errno == ELOOP || errno == ENXIO) return tl::unexpected(NotRegularFile(path, errno));
    return tl::unexpected(SystemError(errno, "open", path));
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    Error failed = SystemError(errno, "stat", path);
    ::close(descriptor);
    return tl::unexpected(failed);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return tl::unexpected(NotRegularFile(path, 0));
  }
  return AppendFile(descriptor, path);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

tl::expected<std::uint64_t, Error> AppendFile::Size() const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return tl::unexpected(SystemError(errno, "stat", path_));
  return static_cast<std::uint64_t>(status.st_size);
}

tl::expected<std::size_t, Error> AppendFile::Append(std::string_view bytes) {
  ssize_t written =
      RetryOnInterrupt([&] { return ::write(descriptor_, bytes.data(), bytes.size()); });
  if (written < 0) return tl::unexpected(SystemError(errno, "write", path_));
  return static_cast<std::size_t>(written);
}

}  // namespace platform::fs
