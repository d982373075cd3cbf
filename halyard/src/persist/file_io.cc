#include "halyard/src/persist/file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halyard::persist {

namespace {

constexpr char kTemporarySuffix[] = ".tmp";

// A failure without a system error number is a write that accepted no bytes.
PersistError from_replace(const platform::fs::ReplaceError& failure) {
  if (failure.error_number != 0) return PersistError::os(failure.error_number);
  return PersistError::io("failed to write whole buffer");
}

}  // namespace

tl::expected<void, PersistError> replace_file(const std::string& path, std::string_view bytes,
                                              const platform::fs::ReplaceFault& fault) {
  auto replaced = platform::fs::ReplaceFile(path, bytes, 0644, fault,
                                            platform::fs::FixedTempName{kTemporarySuffix});
  if (!replaced) return tl::unexpected(from_replace(replaced.error()));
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
