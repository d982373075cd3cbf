#include "halyard/src/persist/file_io.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

namespace halyard::persist {

namespace {

constexpr char kTemporarySuffix[] = ".tmp";

constexpr char kNotRegular[] = "not a regular file";

constexpr char kNotDurable[] = "; the new file is in place but may not be durable";

// A failure without a system error number is a write that accepted no bytes, or a temporary
// name held by something other than a regular file. Only the folder's flush fails after the
// rename, when the file at the path is already the new one.
PersistError from_replace(const platform::fs::ReplaceError& failure) {
  if (failure.step == platform::fs::ReplaceStep::kSyncFolder) {
    return PersistError::io(PersistError::os(failure.error_number).cause() + kNotDurable);
  }
  if (failure.error_number != 0) return PersistError::os(failure.error_number);
  if (failure.step == platform::fs::ReplaceStep::kWrite) {
    return PersistError::io("failed to write whole buffer");
  }
  return PersistError::io(kNotRegular);
}

// The data file's buffer as the read's target: room for the size the file had and one byte more
// to see its end in the same pass; more only if it grew meanwhile.
class WholeFile final : public platform::fs::ReadBuffer {
 public:
  std::span<char> Room(std::uint64_t file_size) override {
    if (!started_) {
      next_room_ = static_cast<std::size_t>(file_size) + 1;
      started_ = true;
    }
    if (contents_.room() == 0) {
      contents_.reserve_more(next_room_);
      next_room_ = contents_.size();
    }
    return {contents_.end(), contents_.room()};
  }
  void Filled(std::size_t count) override { contents_.grow_by(count); }
  FileBuffer take() { return std::move(contents_); }

 private:
  FileBuffer contents_;
  std::size_t next_room_ = 0;
  bool started_ = false;
};

// Only a name that is not there (nor its folder) means no file. Any other failure to look (no
// search permission, a loop of links, a name too long) may hide a file that exists.
tl::expected<std::optional<FileBuffer>, PersistError> from_read(
    const platform::fs::RegularReadError& failure) {
  switch (failure.failure) {
    case platform::fs::RegularReadFailure::kLookup:
      if (failure.error.code == ENOENT) return std::nullopt;
      break;
    case platform::fs::RegularReadFailure::kFolder:
    case platform::fs::RegularReadFailure::kRead:
      break;
    case platform::fs::RegularReadFailure::kNotRegularFile:
      return tl::unexpected(PersistError::io(kNotRegular));
  }
  return tl::unexpected(PersistError::os(failure.error.code));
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
  WholeFile file;
  auto read = platform::fs::ReadRegularFile(path, file);
  if (!read) return from_read(read.error());
  return file.take();
}

}  // namespace halyard::persist
