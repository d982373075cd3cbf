#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/write_error.h"
#include "platform/os/environment.h"
#include "platform/os/write_all.h"

namespace platform::fs {

Error WriteError(int error_number, const std::string& path) {
  if (error_number == 0)
    return Error{ErrorKind::kFailed, "write " + ShownPath(path) + ": no bytes written"};
  return SystemError(error_number, "write", path);
}

namespace {

// Reads from `descriptor` to the end; the descriptor is closed on return. More than `max_bytes`
// fails as soon as the bound is passed.
tl::expected<std::string, Error> ReadToEnd(
    os::OwnedDescriptor descriptor, const std::string& path,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) {
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t got = RetryOnInterrupt([&] { return ::read(descriptor.get(), buffer, sizeof buffer); });
    if (got < 0) return tl::unexpected(SystemError(errno, "read", path));
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > max_bytes - content.size()) {
      return tl::unexpected(Error{ErrorKind::kFailed, "read " + ShownPath(path) + ": more than " +
                                                          std::to_string(max_bytes) + " bytes"});
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

// `code` is the open's error number when the open itself refused the path, else 0.
ReadError NotRegularFile(const std::string& path, int code) {
  return {ReadFailure::kNotRegularFile, NotRegularFileError(path, code)};
}

ReadError TooLarge(const std::string& path, std::uint64_t max_bytes) {
  return {ReadFailure::kTooLarge,
          Error{ErrorKind::kFailed, "read " + ShownPath(path) + ": larger than " +
                                        std::to_string(max_bytes) + " bytes"}};
}

// The most the first reservation of a bounded read takes: a size the status claims (a sparse or
// growing file) is not allocated at once beyond it; the content grows as it is read.
constexpr std::uint64_t kFirstReservation = std::uint64_t{64} << 20;

// Reads at most `max_bytes` from `descriptor`, which holds `expected` bytes by its status; the
// descriptor is closed on return. One byte more than allowed is asked for, so that a file that
// grew is noticed.
tl::expected<std::string, ReadError> ReadBounded(os::OwnedDescriptor descriptor,
                                                 const std::string& path, std::uint64_t expected,
                                                 std::uint64_t max_bytes) {
  std::string content;
  // The status may be stale; it only sizes the first reservation, within the bound.
  content.reserve(static_cast<std::size_t>(std::min({expected, max_bytes, kFirstReservation})));
  char buffer[8192];
  for (;;) {
    const std::uint64_t room = max_bytes - content.size();
    const std::size_t ask =
        room < sizeof buffer ? static_cast<std::size_t>(room) + 1 : sizeof buffer;
    ssize_t got = RetryOnInterrupt([&] { return ::read(descriptor.get(), buffer, ask); });
    if (got < 0)
      return tl::unexpected(ReadError{ReadFailure::kRead, SystemError(errno, "read", path)});
    if (got == 0) break;
    if (static_cast<std::uint64_t>(got) > room) return tl::unexpected(TooLarge(path, max_bytes));
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace

tl::expected<std::string, Error> ReadFile(const std::string& path) {
  os::OwnedDescriptor descriptor(
      RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!descriptor.valid()) return tl::unexpected(SystemError(errno, "open", path));
  return ReadToEnd(std::move(descriptor), path);
}

tl::expected<std::string, Error> ReadFileAtMost(const std::string& path, std::size_t max_bytes) {
  // A named pipe opened for reading waits for a writer unless told not to; once it is open,
  // reads wait for data again, as any reader of a pipe expects.
  os::OwnedDescriptor descriptor(RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!descriptor.valid()) return tl::unexpected(SystemError(errno, "open", path));
  const int flags = ::fcntl(descriptor.get(), F_GETFL);
  if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return tl::unexpected(SystemError(errno, "fcntl", path));
  }
  return ReadToEnd(std::move(descriptor), path, max_bytes);
}

tl::expected<std::string, ReadError> ReadCheckedFile(const std::string& path,
                                                     const ReadChecks& checks) {
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (checks.refuse_link ? O_NOFOLLOW : 0);
  os::OwnedDescriptor descriptor(RetryOnInterrupt([&] { return ::open(path.c_str(), flags); }));
  if (!descriptor.valid()) {
    // O_NOFOLLOW refuses a final symbolic link with ELOOP; a socket cannot be opened (ENXIO).
    if ((checks.refuse_link && errno == ELOOP) || errno == ENXIO) {
      return tl::unexpected(NotRegularFile(path, errno));
    }
    return tl::unexpected(ReadError{ReadFailure::kLookup, SystemError(errno, "open", path)});
  }
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) {
    return tl::unexpected(ReadError{ReadFailure::kLookup, SystemError(errno, "stat", path)});
  }
  if (!S_ISREG(status.st_mode)) {
    // A folder opens, and reading it fails at once: a read that does not check the owner
    // refuses it as that read would, the way a plain read reports it.
    if (S_ISDIR(status.st_mode) && !checks.owned) {
      return tl::unexpected(
          ReadError{ReadFailure::kNotRegularFile, SystemError(EISDIR, "read", path)});
    }
    return tl::unexpected(NotRegularFile(path, 0));
  }
  const uid_t current = CurrentUserId();
  if (checks.owned && status.st_uid != current) {
    return tl::unexpected(
        ReadError{ReadFailure::kOtherOwner,
                  Error{ErrorKind::kFailed, "open " + ShownPath(path) + ": owned by uid " +
                                                std::to_string(status.st_uid) + ", not by uid " +
                                                std::to_string(current)},
                  status.st_uid});
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > checks.max_bytes) return tl::unexpected(TooLarge(path, checks.max_bytes));
  return ReadBounded(std::move(descriptor), path, size, checks.max_bytes);
}

tl::expected<std::string, ReadError> ReadOwnedRegularFile(const std::string& path,
                                                          std::uint64_t max_bytes) {
  return ReadCheckedFile(path, ReadChecks{max_bytes, true, true});
}

tl::expected<void, Error> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return tl::unexpected(SystemError(errno, "remove", path));
  return {};
}

tl::expected<void, Error> RemoveEntry(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  // Only a folder makes unlink fail with EISDIR.
  if (errno != EISDIR || ::rmdir(path.c_str()) != 0) {
    return tl::unexpected(SystemError(errno, "remove", path));
  }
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
  os::OwnedDescriptor descriptor(RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }));
  if (!descriptor.valid()) return tl::unexpected(SystemError(errno, "open", path));
  auto written = os::WriteAll(descriptor.get(), bytes);
  const int close_error = descriptor.Close() != 0 ? errno : 0;
  if (written && close_error == 0) return {};
  // The file was made by this call alone (O_EXCL): a partial one would stand for good, since
  // nothing replaces it, so it goes.
  (void)::unlink(path.c_str());
  if (!written) return tl::unexpected(WriteError(written.error(), path));
  return tl::unexpected(SystemError(close_error, "close", path));
}

uid_t CurrentUserId() { return ::getuid(); }

tl::expected<std::string, Error> HomeFolder() {
  std::string home = os::Environment("HOME");
  if (home.empty()) return tl::unexpected(Error{ErrorKind::kFailed, "HOME is not set"});
  return home;
}

}  // namespace platform::fs
