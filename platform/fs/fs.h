// Files: whole-file reads, checked reads of the user's own regular files, atomic replacement,
// appending, exclusive whole-file locks between processes, folder listings, folders made with
// their missing parents, and the home folder.
//
// Every failure is an Error whose message names the operation and the path ("open /a/b: No
// such file or directory") and which keeps the system's error number; a missing file or folder
// is ErrorKind::kNotFound, because callers branch on it, and every other failure is kFailed.
// Interrupted system calls are retried and every descriptor is opened close-on-exec.
//
// Threading: every function may be called from any thread. A LockFile or AppendFile is used by
// one thread at a time; its lock is held by the open file, so two LockFiles on one path exclude
// each other even inside one process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace platform::fs {

enum class ErrorKind { kNotFound, kFailed };

struct Error {
  ErrorKind kind = ErrorKind::kFailed;
  std::string message;
  // The error number of the failed system call; 0 when no system call failed.
  int code = 0;

  bool IsNotFound() const { return kind == ErrorKind::kNotFound; }
};

// The whole content of the file at `path`.
tl::expected<std::string, Error> ReadFile(const std::string& path);

// The whole content of the file at `path`, of whatever kind (a regular file, a device, a named
// pipe), when it holds at most `max_bytes`. Opening never waits for a pipe's writer (a pipe
// without one reads as empty). A file with more fails ("read <path>: more than <n> bytes") once
// the bound is passed, so an endless device or pipe fails too, with at most the bound in memory.
tl::expected<std::string, Error> ReadFileAtMost(const std::string& path, std::size_t max_bytes);

// Removes the file at `path`; a missing file is kNotFound.
tl::expected<void, Error> RemoveFile(const std::string& path);

// Makes `path` and its missing parents, each new folder with `mode`; an existing folder is
// success and keeps its mode.
tl::expected<void, Error> MakeFolders(const std::string& path, mode_t mode);

tl::expected<void, Error> SetMode(const std::string& path, mode_t mode);

// Creates the file only when nothing exists at `path` yet (kFailed when something does),
// writes `bytes` and closes it.
tl::expected<void, Error> WriteNewFile(const std::string& path, std::string_view bytes,
                                       mode_t mode);

// The steps of ReplaceFile, in the order they run.
enum class ReplaceStep { kCreate, kWrite, kSync, kClose, kRename };

struct ReplaceError {
  ReplaceStep step;
  Error error;
  // The temporary file's path; empty when it could not be made.
  std::string temp_path;
  // The system's error number of the failure; 0 when it had none (a write that accepted no
  // bytes, a temporary name that is not a regular file).
  int error_number = 0;
};

// The name of the temporary file: `prefix`, a random part and `suffix`.
struct TempName {
  std::string prefix;
  std::string suffix;
};

// One temporary name for every replacement of the target: the target's path followed by
// `suffix`. Its users take turns: each holds an exclusive lock on the open file from before it
// empties it until after its rename, so replacements of one path, in one process or several,
// never mix and each one that succeeds renamed its own bytes into place. The name is created
// when missing and emptied when a replacement left it behind. Only a regular file is used, and
// opening never waits: a symbolic link there is refused (and removed), a folder, named pipe,
// device or socket fails the replacement at kCreate and is left alone (a refused one with the
// message "... not a regular file" and error number 0). A new file gets `mode` less the
// process's umask, as the system creates files; a left-over one keeps its mode.
struct FixedTempName {
  std::string suffix;
};

using TempNaming = std::variant<TempName, FixedTempName>;

// Test seam: asked before each step; a non-zero error number makes that step fail with it. A
// failed write has written the first half of the bytes, as a full disk would leave it; with
// kWroteNothing the write after that half accepts no bytes instead of failing.
using ReplaceFault = std::function<int(ReplaceStep)>;
inline constexpr int kWroteNothing = -1;

// Replaces the file at `path` with `bytes` so that a reader sees either the old content or the
// new one whole: a temporary file (by default "." + name + "-" + random part + ".tmp", made
// exclusively with `mode`; or a FixedTempName) in the same folder is written, flushed to disk,
// closed and renamed over `path`.
// After a failed write or flush the file is closed first; on every way out the temporary name
// is removed, so a failure leaves the old file as it was and no temporary file behind.
tl::expected<void, ReplaceError> ReplaceFile(const std::string& path, std::string_view bytes,
                                             mode_t mode, const ReplaceFault& fault = {},
                                             const std::optional<TempNaming>& temp_name = {});

// The numeric user id of this process.
uid_t CurrentUserId();

// What stopped ReadOwnedRegularFile.
enum class OwnedReadFailure {
  // The path could not be opened or its descriptor not described (kNotFound when nothing is
  // there).
  kLookup,
  // The path names a symbolic link, folder, pipe, socket, device or other special file.
  kNotRegularFile,
  // The file belongs to another user.
  kOtherOwner,
  // The checks passed and reading the content failed.
  kRead,
};

struct OwnedReadError {
  OwnedReadFailure failure = OwnedReadFailure::kLookup;
  // The failure with the operation and the path ("open /a/b: not a regular file").
  Error error;
  // The file's owner, set for kOtherOwner.
  uid_t owner = 0;
};

// The content of the regular file at `path` owned by this process's user, through one
// descriptor: the path is opened without following a final symbolic link and without waiting
// (a named pipe or a device does not block the open), the checks are made on that descriptor,
// and the content is read from it. The file read is therefore the file checked, whatever takes
// its place at the path meanwhile.
tl::expected<std::string, OwnedReadError> ReadOwnedRegularFile(const std::string& path);

// The value of HOME; kFailed when it is unset or empty.
tl::expected<std::string, Error> HomeFolder();

struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

// The entries of the folder at `path` (without "." and ".."), in no particular order. A final
// symbolic link counts by what it is itself, not by what it points to.
tl::expected<std::vector<FolderEntry>, Error> ListFolder(const std::string& path);

// A file opened for appending: every Append goes to the end of the file in one write, so the
// appends of several processes never mix within one call.
class AppendFile {
 public:
  // Opens `path` for appending, creating it with `mode` when missing.
  static tl::expected<AppendFile, Error> Open(const std::string& path, mode_t mode);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // The file's size now, appends of other processes included.
  tl::expected<std::uint64_t, Error> Size() const;
  // Appends `bytes` with one write; gives how many bytes it wrote.
  tl::expected<std::size_t, Error> Append(std::string_view bytes);

 private:
  AppendFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}

  int descriptor_ = -1;
  std::string path_;
};

// An open lock file. Closing it (destruction) releases a held lock.
class LockFile {
 public:
  // Opens `path` for reading and writing, creating it with mode 0600 when missing.
  static tl::expected<LockFile, Error> Open(const std::string& path);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Takes the exclusive whole-file lock without waiting. False when another open file holds
  // it, and also on any other failure of the attempt.
  bool TryLockExclusive();
  void Unlock();

 private:
  explicit LockFile(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace platform::fs
