#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/temp_naming.h"
#include "platform/fs/write_error.h"
#include "platform/os/write_all.h"

namespace platform::fs {
namespace {

ReplaceError Failure(ReplaceStep step, int error_number, std::string_view operation,
                     std::string_view path, std::string temp_path = {}) {
  return ReplaceError{step, SystemError(error_number, operation, path), std::move(temp_path),
                      error_number};
}

// The fault the test seam asks for at `step`, or 0.
int FaultAt(const ReplaceFault& fault, ReplaceStep step) { return fault ? fault(step) : 0; }

// Owns the temporary file until it has taken the target's place: on every other way out its
// descriptor is closed and its name removed. A fixed name's lock is held on a descriptor of its
// own, so that it lasts past the reported close until the rename is done.
class TempFile {
 public:
  TempFile(std::string path, os::OwnedDescriptor descriptor, os::OwnedDescriptor lock_descriptor)
      : path_(std::move(path)),
        descriptor_(std::move(descriptor)),
        lock_descriptor_(std::move(lock_descriptor)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    descriptor_.Reset();
    if (!renamed_) ::unlink(path_.c_str());
    // Given up outright rather than by the close alone: a child forked meanwhile holds a copy of
    // the descriptor, which would keep the lock, and a second replace of the path waiting for it,
    // until the child ends.
    if (lock_descriptor_.valid()) ::flock(lock_descriptor_.get(), LOCK_UN);
  }

  const std::string& path() const { return path_; }
  int descriptor() const { return descriptor_.get(); }
  void CloseQuietly() { descriptor_.Reset(); }
  // Close whose failure is reported; the descriptor is gone either way.
  int Close() { return descriptor_.Close(); }
  void MarkRenamed() { renamed_ = true; }

 private:
  std::string path_;
  os::OwnedDescriptor descriptor_;
  // Destroyed after the name is removed, so the lock lasts until then.
  os::OwnedDescriptor lock_descriptor_;
  bool renamed_ = false;
};

struct Created {
  std::string path;
  os::OwnedDescriptor descriptor;
  os::OwnedDescriptor lock_descriptor;
};

// A new file under a name of its own: "XXXXXX" between prefix and suffix made unique.
tl::expected<Created, ReplaceError> CreateUnique(const std::string& folder, const TempName& naming,
                                                 mode_t mode) {
  std::string pattern = folder + naming.prefix + std::string(kUniquePart) + naming.suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  os::OwnedDescriptor descriptor(RetryOnInterrupt([&] {
    return ::mkostemps(buffer.data(), static_cast<int>(naming.suffix.size()), O_CLOEXEC);
  }));
  if (!descriptor.valid()) {
    return tl::unexpected(Failure(ReplaceStep::kCreate, errno, "create temp file", pattern));
  }
  Created created{std::string(buffer.data()), std::move(descriptor), {}};
  if (::fchmod(created.descriptor.get(), mode) != 0) {
    const int error_number = errno;
    created.descriptor.Reset();
    ::unlink(created.path.c_str());
    return tl::unexpected(
        Failure(ReplaceStep::kCreate, error_number, "chmod", created.path, created.path));
  }
  return created;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The shared name, made or emptied, once its exclusive lock is held: the users of one name take
// turns from open to rename, so their bytes never mix. A file whose lock was won after another
// user had renamed or removed it is no longer the one at that name, and the name is opened
// again. Only a regular file is used, and nothing waits on open (a named pipe without a reader
// fails, one with a reader or a device is refused); such a name is left alone, while a link or
// a file that cannot be opened is removed so the next replacement can go through.
tl::expected<Created, ReplaceError> CreateFixed(const std::string& temp_path, mode_t mode) {
  const auto fail = [&](int error_number, std::string_view operation) {
    return tl::unexpected(Failure(ReplaceStep::kCreate, error_number, operation, temp_path));
  };
  for (;;) {
    os::OwnedDescriptor descriptor(RetryOnInterrupt([&] {
      return ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    mode);
    }));
    if (!descriptor.valid()) {
      const int error_number = errno;
      struct stat there {};
      if (::lstat(temp_path.c_str(), &there) == 0 &&
          (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode))) {
        ::unlink(temp_path.c_str());
      }
      return fail(error_number, "create temp file");
    }
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0) return fail(errno, "stat temp file");
    if (!S_ISREG(opened.st_mode)) {
      return tl::unexpected(
          ReplaceError{ReplaceStep::kCreate,
                       Error{ErrorKind::kFailed,
                             "create temp file " + ShownPath(temp_path) + ": not a regular file"},
                       {},
                       0});
    }
    os::OwnedDescriptor lock_descriptor(RetryOnInterrupt([&] { return ::dup(descriptor.get()); }));
    if (!lock_descriptor.valid()) return fail(errno, "create temp file");
    if (RetryOnInterrupt([&] { return ::flock(lock_descriptor.get(), LOCK_EX); }) != 0) {
      return fail(errno, "lock temp file");
    }
    struct stat named {};
    if (::lstat(temp_path.c_str(), &named) != 0) {
      if (errno == ENOENT) continue;
      return fail(errno, "stat temp file");
    }
    if (!SameFile(opened, named)) continue;
    if (RetryOnInterrupt([&] { return ::ftruncate(descriptor.get(), 0); }) != 0) {
      const int error_number = errno;
      ::unlink(temp_path.c_str());
      return fail(error_number, "truncate temp file");
    }
    return Created{temp_path, std::move(descriptor), std::move(lock_descriptor)};
  }
}

tl::expected<Created, ReplaceError> CreateTemp(const std::string& path, const std::string& folder,
                                               mode_t mode,
                                               const std::optional<TempNaming>& temp_name) {
  if (temp_name) {
    if (const auto* fixed = std::get_if<FixedTempName>(&*temp_name)) {
      return CreateFixed(path + fixed->suffix, mode);
    }
    return CreateUnique(folder, std::get<TempName>(*temp_name), mode);
  }
  return CreateUnique(folder, DefaultTempName(path.substr(folder.size())), mode);
}

// The folder, opened for its flush before the rename so that nothing but the flush itself can fail
// once the new name is in place. A folder this process may not read (write and search only) is
// not refused: it is replaced as on a file system that cannot flush folders, without the flush.
struct FolderForFlush {
  os::OwnedDescriptor descriptor;  // not valid when the folder is not flushed
  int error_number = 0;            // the failure to open it, other than a refused permission
};

FolderForFlush OpenFolder(const std::string& folder, const ReplaceFault& fault) {
  int error_number = FaultAt(fault, ReplaceStep::kOpenFolder);
  os::OwnedDescriptor descriptor;
  if (error_number == 0) {
    descriptor = os::OwnedDescriptor(RetryOnInterrupt(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!descriptor.valid()) error_number = errno;
  }
  if (error_number == EACCES || error_number == EPERM) error_number = 0;
  return {std::move(descriptor), error_number};
}

// Flushes the folder's entries to disk; the error number of the failed call, or 0. A file
// system that cannot flush a folder (EINVAL) has nothing more to write for it.
int SyncFolder(const os::OwnedDescriptor& folder) {
  if (!folder.valid()) return 0;
  if (RetryOnInterrupt([&] { return ::fsync(folder.get()); }) != 0 && errno != EINVAL) {
    return errno;
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The first steps of a replacement: a temporary file beside `path` holding `bytes`, flushed to
// disk.
tl::expected<std::unique_ptr<TempFile>, ReplaceError> WriteTemp(
    const std::string& path, std::string_view bytes, mode_t mode, const ReplaceFault& fault,
    const std::optional<TempNaming>& temp_name) {
  const std::string folder = FolderOf(path);
  if (int injected = FaultAt(fault, ReplaceStep::kCreate)) {
    return tl::unexpected(Failure(ReplaceStep::kCreate, injected, "create temp file in", folder));
  }
  auto created = CreateTemp(path, folder, mode, temp_name);
  if (!created) return tl::unexpected(std::move(created.error()));
  auto temp = std::make_unique<TempFile>(std::move(created->path), std::move(created->descriptor),
                                         std::move(created->lock_descriptor));

  const auto write_failure = [&](int error_number) {
    return tl::unexpected(ReplaceError{ReplaceStep::kWrite, WriteError(error_number, temp->path()),
                                       temp->path(), error_number});
  };
  if (int injected = FaultAt(fault, ReplaceStep::kWrite)) {
    (void)os::WriteAll(temp->descriptor(), bytes.substr(0, bytes.size() / 2));
    return write_failure(injected == kWroteNothing ? 0 : injected);
  }
  if (auto written = os::WriteAll(temp->descriptor(), bytes); !written) {
    return write_failure(written.error());
  }

  int sync_error = FaultAt(fault, ReplaceStep::kSync);
  if (sync_error == 0 && RetryOnInterrupt([&] { return ::fsync(temp->descriptor()); }) != 0) {
    sync_error = errno;
  }
  if (sync_error != 0) {
    return tl::unexpected(
        Failure(ReplaceStep::kSync, sync_error, "sync", temp->path(), temp->path()));
  }
  return temp;
}

}  // namespace

tl::expected<void, ReplaceError> CheckReplaceable(const std::string& path, std::size_t size,
                                                  mode_t mode, const ReplaceFault& fault) {
  // A file is never renamed over a folder, empty or not.
  if (struct stat there{}; ::lstat(path.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) {
    return tl::unexpected(Failure(ReplaceStep::kRename, EISDIR, "replace", path));
  }
  auto temp = WriteTemp(path, std::string(size, '\0'), mode, fault, std::nullopt);
  if (!temp) return tl::unexpected(std::move(temp.error()));
  return {};
}

tl::expected<void, ReplaceError> ReplaceFile(const std::string& path, std::string_view bytes,
                                             mode_t mode, const ReplaceFault& fault,
                                             const std::optional<TempNaming>& temp_name) {
  const std::string folder = FolderOf(path);
  auto written = WriteTemp(path, bytes, mode, fault, temp_name);
  if (!written) return tl::unexpected(std::move(written.error()));
  TempFile& temp = **written;

  // Some file systems report a failed write only when the file is closed.
  int close_error = FaultAt(fault, ReplaceStep::kClose);
  if (close_error != 0) {
    temp.CloseQuietly();
  } else if (temp.Close() != 0) {
    close_error = errno;
  }
  if (close_error != 0) {
    return tl::unexpected(
        Failure(ReplaceStep::kClose, close_error, "close", temp.path(), temp.path()));
  }

  const std::string folder_path = folder.empty() ? "." : folder;
  const FolderForFlush folder_for_flush = OpenFolder(folder_path, fault);
  if (folder_for_flush.error_number != 0) {
    return tl::unexpected(Failure(ReplaceStep::kOpenFolder, folder_for_flush.error_number,
                                  "open folder", folder_path, temp.path()));
  }

  int rename_error = FaultAt(fault, ReplaceStep::kRename);
  if (rename_error == 0 && std::rename(temp.path().c_str(), path.c_str()) != 0) {
    rename_error = errno;
  }
  if (rename_error != 0) {
    return tl::unexpected(Failure(ReplaceStep::kRename, rename_error,
                                  "rename " + temp.path() + " to", path, temp.path()));
  }
  temp.MarkRenamed();

  // The new name is on disk only once the folder holding it is: without this a power loss can
  // bring back the old file after a replacement reported success.
  int folder_error = FaultAt(fault, ReplaceStep::kSyncFolder);
  if (folder_error == 0) folder_error = SyncFolder(folder_for_flush.descriptor);
  if (folder_error != 0) {
    return tl::unexpected(
        Failure(ReplaceStep::kSyncFolder, folder_error, "sync folder", folder_path));
  }
  return {};
}

}  // namespace platform::fs
