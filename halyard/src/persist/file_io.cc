#include "halyard/src/persist/file_io.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halyard::persist {

int FileSystem::create_truncate(const std::string& path) {
  // A link planted at the temporary name is refused rather than followed, so a save never
  // writes through it into another file.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}
ssize_t FileSystem::write(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}
int FileSystem::sync(int fd) { return ::fsync(fd); }
int FileSystem::close(int fd) { return ::close(fd); }
int FileSystem::rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str());
}
int FileSystem::remove(const std::string& path) { return ::unlink(path.c_str()); }

FileSystem& system_file_system() {
  static FileSystem fs;
  return fs;
}

namespace {

tl::expected<void, PersistError> write_all(FileSystem& fs, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = fs.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(PersistError::os(errno));
    }
    if (written == 0) return tl::unexpected(PersistError::io("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

tl::expected<void, PersistError> replace_file(const std::string& path, std::string_view bytes,
                                              FileSystem& fs) {
  const std::string temporary = path + ".tmp";
  const auto give_up = [&](PersistError error) {
    fs.remove(temporary);
    return tl::unexpected(std::move(error));
  };
  const int fd = fs.create_truncate(temporary);
  if (fd < 0) return give_up(PersistError::os(errno));
  auto written = write_all(fs, fd, bytes);
  if (written && fs.sync(fd) != 0) written = tl::unexpected(PersistError::os(errno));
  // Some file systems report a failed write only when the file is closed.
  if (fs.close(fd) != 0 && written) written = tl::unexpected(PersistError::os(errno));
  if (!written) return give_up(std::move(written.error()));
  if (fs.rename(temporary, path) != 0) return give_up(PersistError::os(errno));
  return {};
}

tl::expected<std::optional<std::string>, PersistError> read_file_if_present(
    const std::string& path) {
  // Only a name that is not there (nor its folder) means no file. Any other failure to look
  // (no search permission, a loop of links, a name too long) may hide a file that exists.
  const auto absent_or_failure = []() -> tl::expected<std::optional<std::string>, PersistError> {
    if (errno == ENOENT) return std::nullopt;
    return tl::unexpected(PersistError::os(errno));
  };
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return absent_or_failure();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return absent_or_failure();
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return tl::unexpected(PersistError::os(code));
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

}  // namespace halyard::persist
