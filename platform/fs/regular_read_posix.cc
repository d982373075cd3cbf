/*
 * Reads a regular file to its end into memory supplied by the caller's buffer. The kind is checked
 * by path before the open and on the descriptor after it; then each round asks for room, reads
 * into it and reports the count.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"

namespace platform::fs {
namespace {

tl::expected<void, RegularReadError> Failed(RegularReadFailure failure, int error_number,
                                            std::string_view operation, const std::string& path) {
  return tl::unexpected(RegularReadError{failure, SystemError(error_number, operation, path)});
}

// Nothing but a regular file is read: a folder is the system's EISDIR, anything else is
// refused before a byte is read, so nothing blocks or runs without end.
std::optional<RegularReadError> RefusedKind(mode_t mode, const std::string& path) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) {
    // No system call failed here, so the error number is supplied by hand.
    return RegularReadError{RegularReadFailure::kFolder, SystemError(EISDIR, "open", path)};
  }
  return RegularReadError{RegularReadFailure::kNotRegularFile, NotRegularFileError(path)};
}

}  // namespace

tl::expected<void, RegularReadError> ReadRegularFile(const std::string& path, ReadBuffer& buffer) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return Failed(RegularReadFailure::kLookup, errno, "stat", path);
  }
  if (auto refused = RefusedKind(status.st_mode, path)) return tl::unexpected(std::move(*refused));
  os::OwnedDescriptor descriptor(RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (!descriptor.valid()) return Failed(RegularReadFailure::kLookup, errno, "open", path);
  if (::fstat(descriptor.get(), &status) != 0) {
    return Failed(RegularReadFailure::kLookup, errno, "stat", path);
  }
  if (auto refused = RefusedKind(status.st_mode, path)) return tl::unexpected(std::move(*refused));
  // Only a hint for the buffer: the loop ends at the end of the file, not at this size. A negative
  // size would turn into a huge unsigned one, hence the 0.
  const auto file_size = static_cast<std::uint64_t>(status.st_size > 0 ? status.st_size : 0);
  for (;;) {
    // For a 100-byte file and a room of 101, one read may give 100 bytes and the next 0, which
    // ends the loop. An empty room would also read 0 and pass for the end of the file.
    const std::span<char> room = buffer.Room(file_size);
    const ssize_t got =
        RetryOnInterrupt([&] { return ::read(descriptor.get(), room.data(), room.size()); });
    if (got < 0) return Failed(RegularReadFailure::kRead, errno, "read", path);
    if (got == 0) break;
    buffer.Filled(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace platform::fs
