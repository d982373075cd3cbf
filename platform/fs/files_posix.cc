#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/write_all.h"
#include "platform/os/environment.h"

namespace platform::fs {

tl::expected<void, int> WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written =
        RetryOnInterrupt([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
    if (written < 0) return tl::unexpected(errno);
    if (written == 0) return tl::unexpected(0);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Error WriteError(int error_number, const std::string& path) {
  if (error_number == 0) return Error{ErrorKind::kFailed, "write " + path + ": no bytes written"};
  return SystemError(error_number, "write", path);
}

namespace {

// Reads from `descriptor` to the end and closes it; more than `max_bytes` fails as soon as the
// bound is passed.
tl::expected<std::string, Error> ReadToEndAndClose(
    int descriptor, const std::string& path,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) {
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t got = RetryOnInterrupt([&] { return ::read(descriptor, buffer, sizeof buffer); });
    if (got < 0) {
      Error error = SystemError(errno, "read", path);
      ::close(descriptor);
      return tl::unexpected(error);
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > max_bytes - content.size()) {
      ::close(descriptor);
      return tl::unexpected(Error{ErrorKind::kFailed, "read " + path + ": more than " +
                                                          std::to_string(max_bytes) + " bytes"});
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return content;
}

// `code` is the open's error number when the open itself refused the path, else 0.
OwnedReadError NotRegularFile(const std::string& path, int code) {
  return {OwnedReadFailure::kNotRegularFile,
          Error{ErrorKind::kFailed, "open " + path + ": not a regular file", code}};
}

}  // namespace

tl::expected<std::string, Error> ReadFile(const std::string& path) {
  int descriptor = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (descriptor < 0) return tl::unexpected(SystemError(errno, "open", path));
  return ReadToEndAndClose(descriptor, path);
}

tl::expected<std::string, Error> ReadFileAtMost(const std::string& path, std::size_t max_bytes) {
  // A named pipe opened for reading waits for a writer unless told not to; once it is open,
  // reads wait for data again, as any reader of a pipe expects.
  int descriptor =
      RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) return tl::unexpected(SystemError(errno, "open", path));
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    Error error = SystemError(errno, "fcntl", path);
    ::close(descriptor);
    return tl::unexpected(error);
  }
  return ReadToEndAndClose(descriptor, path, max_bytes);
}

tl::expected<std::string, OwnedReadError> ReadOwnedRegularFile(const std::string& path) {
  int descriptor = RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) {
    // O_NOFOLLOW refuses a final symbolic link with ELOOP; a socket cannot be opened (ENXIO).
    if (errno == ELOOP || errno == ENXIO) return tl::unexpected(NotRegularFile(path, errno));
    return tl::unexpected(
        OwnedReadError{OwnedReadFailure::kLookup, SystemError(errno, "open", path)});
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    OwnedReadError failed{OwnedReadFailure::kLookup, SystemError(errno, "stat", path)};
    ::close(descriptor);
    return tl::unexpected(failed);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return tl::unexpected(NotRegularFile(path, 0));
  }
  const uid_t current = CurrentUserId();
  if (status.st_uid != current) {
    ::close(descriptor);
    return tl::unexpected(
        OwnedReadError{OwnedReadFailure::kOtherOwner,
                       Error{ErrorKind::kFailed, "open " + path + ": owned by uid " +
                                                     std::to_string(status.st_uid) +
                                                     ", not by uid " + std::to_string(current)},
                       status.st_uid});
  }
  auto content = ReadToEndAndClose(descriptor, path);
  if (!content) return tl::unexpected(OwnedReadError{OwnedReadFailure::kRead, content.error()});
  return std::move(*content);
}

tl::expected<void, Error> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return tl::unexpected(SystemError(errno, "remove", path));
  return {};
}

tl::expected<void, Error> MakeFolders(const std::string& path, mode_t mode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return tl::unexpected(SystemError(ENOTDIR, "mkdir", path));
  }
  std::string::size_type last_slash = path.find_last_not_of('/');
  last_slash = last_slash == std::string::npos ? std::string::npos : path.rfind('/', last_slash);
  if (last_slash != std::string::npos && last_slash > 0) {
    auto parent = MakeFolders(path.substr(0, last_slash), mode);
    if (!parent) return parent;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return tl::unexpected(SystemError(errno, "mkdir", path));
  }
  return {};
}

tl::expected<void, Error> SetMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return tl::unexpected(SystemError(errno, "chmod", path));
  return {};
}

tl::expected<void, Error> WriteNewFile(const std::string& path, std::string_view bytes,
                                       mode_t mode) {
  int descriptor = RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
  if (descriptor < 0) return tl::unexpected(SystemError(errno, "open", path));
  auto written = WriteAll(descriptor, bytes);
  if (::close(descriptor) != 0 && written) {
    return tl::unexpected(SystemError(errno, "close", path));
  }
  if (!written) return tl::unexpected(WriteError(written.error(), path));
  return {};
}

uid_t CurrentUserId() { return ::getuid(); }

tl::expected<std::string, Error> HomeFolder() {
  std::string home = os::Environment("HOME");
  if (home.empty()) return tl::unexpected(Error{ErrorKind::kFailed, "HOME is not set"});
  return home;
}

}  // namespace platform::fs
