#include "halyard/src/persist/file_io.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halyard::persist {

namespace {

constexpr char kTemporarySuffix[] = ".tmp";

constexpr char kNotRegular[] = "not a regular file";

// A failure without a system error number is a write that accepted no bytes, or a temporary
// name held by something other than a regular file.
PersistError from_replace(const platform::fs::ReplaceError& failure) {
  if (failure.error_number != 0) return PersistError::os(failure.error_number);
  if (failure.step == platform::fs::ReplaceStep::kWrite) {
    return PersistError::io("failed to write whole buffer");
  }
  return PersistError::io(kNotRegular);
}

// Only a regular file is read: a folder is the system's EISDIR, anything else (a named pipe,
// a device, a socket) is refused before a byte is read, so nothing blocks or runs without end.
std::optional<PersistError> unreadable_kind(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return PersistError::os(EISDIR);
  return PersistError::io(kNotRegular);
}

}  // namespace

tl::expected<void, PersistError> replace_file(const std::string& path, std::string_view bytes,
                                              const platform::fs::ReplaceFault& fault) {
  auto replaced = platform::fs::ReplaceFile(path, bytes, 0644, fault,
                                            platform::fs::FixedTempName{kTemporarySuffix});
  if (!replaced) return tl::unexpected(from_replace(replaced.error()));
  return {};
}

tl::expected<std::optional<FileBuffer>, PersistError> read_file_if_present(
    const std::string& path) {
  // Only a name that is not there (nor its folder) means no file. Any other failure to look
  // (no search permission, a loop of links, a name too long) may hide a file that exists.
  const auto absent_or_failure = []() -> tl::expected<std::optional<FileBuffer>, PersistError> {
    if (errno == ENOENT) return std::nullopt;
    return tl::unexpected(PersistError::os(errno));
  };
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return absent_or_failure();
  if (auto refused = unreadable_kind(metadata.st_mode)) return tl::unexpected(std::move(*refused));
  // Without waiting, in case a named pipe took the file's place since the look.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return absent_or_failure();
  const auto fail = [fd](PersistError error) {
    ::close(fd);
    return tl::unexpected(std::move(error));
  };
  if (::fstat(fd, &metadata) != 0) return fail(PersistError::os(errno));
  if (auto refused = unreadable_kind(metadata.st_mode)) return fail(std::move(*refused));
  // Room for the size the file had and one byte more to see its end in the same pass; more
  // only if it grew meanwhile.
  FileBuffer contents;
  std::size_t next_room = static_cast<std::size_t>(std::max<off_t>(metadata.st_size, 0)) + 1;
  for (;;) {
    if (contents.room() == 0) {
      contents.reserve_more(next_room);
      next_room = contents.size();
    }
    const ssize_t got = ::read(fd, contents.end(), contents.room());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(PersistError::os(errno));
    }
    if (got == 0) break;
    contents.grow_by(static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

}  // namespace halyard::persist
