// Files: whole-file reads, checked reads of regular files (the user's own, or any into a
// caller's buffer), atomic replacement, appending, exclusive whole-file locks between
// processes, folder listings, folders made with their missing parents, and the home folder.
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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "platform/os/owned_descriptor.h"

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

// Removes whatever stands at `path` without following a link: a file of any kind, a symbolic
// link itself, or an empty folder. A missing entry is kNotFound; a folder that holds entries is
// left as it is ("remove <path>: Directory not empty").
tl::expected<void, Error> RemoveEntry(const std::string& path);

// Makes `path` and its missing parents, each new folder with `mode`; an existing folder is
// success and keeps its mode.
tl::expected<void, Error> MakeFolders(const std::string& path, mode_t mode);

tl::expected<void, Error> SetMode(const std::string& path, mode_t mode);

// Creates the file only when nothing exists at `path` yet (kFailed when something does),
// writes `bytes` and closes it. A write or close that fails removes the file it made.
tl::expected<void, Error> WriteNewFile(const std::string& path, std::string_view bytes,
                                       mode_t mode);

// The steps of ReplaceFile, in the order they run. kOpenFolder opens the folder for its flush
// before the rename; a folder that may not be opened (no read permission) is not a failure, only
// its flush is then left out, while any other failure to open it fails there and leaves the old
// file. kSyncFolder comes after the rename: a failure there leaves the new content in place, not
// known to be on disk.
enum class ReplaceStep { kCreate, kWrite, kSync, kClose, kOpenFolder, kRename, kSyncFolder };

struct ReplaceError {
  ReplaceStep step;
  Error error;
  // The temporary file's path; empty when it could not be made, or at kSyncFolder, after it
  // took the target's name.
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

// Test seam: asked before each step; a non-zero error number makes that step fail with it (at
// kOpenFolder, EACCES is the folder without read permission, replaced without its flush). A
// failed write has written the first half of the bytes, as a full disk would leave it; with
// kWroteNothing the write after that half accepts no bytes instead of failing.
using ReplaceFault = std::function<int(ReplaceStep)>;
inline constexpr int kWroteNothing = -1;

// Replaces the file at `path` with `bytes` so that a reader sees either the old content or the
// new one whole: a temporary file (by default "." + name + "-" + random part + ".tmp", made
// exclusively with `mode`; or a FixedTempName) in the same folder is written, flushed to disk,
// closed and renamed over `path`, and then the folder is flushed to disk, so that the new name
// survives a power loss once the replacement has succeeded. A folder this process may write and
// search but not read cannot be opened for the flush: it is replaced without it, as on a file
// system that cannot flush folders.
// After a failed write or flush the file is closed first; on every way out the temporary name
// is removed, so a failure leaves the old file as it was and no temporary file behind.
tl::expected<void, ReplaceError> ReplaceFile(const std::string& path, std::string_view bytes,
                                             mode_t mode, const ReplaceFault& fault = {},
                                             const std::optional<TempNaming>& temp_name = {});

// Whether a replacement of `path` with `size` bytes would go through now, before those bytes
// are known: a folder at `path` fails at kRename ("replace <path>: Is a directory", EISDIR),
// since nothing is renamed over a folder; else ReplaceFile's steps up to the flush run on a
// temporary file of `size` zero bytes, which is then removed. Fails as ReplaceFile fails at
// those steps (a folder that cannot take the file at kCreate, a full file system at kWrite or
// kSync), and leaves nothing behind.
tl::expected<void, ReplaceError> CheckReplaceable(const std::string& path, std::size_t size,
                                                  mode_t mode, const ReplaceFault& fault = {});

// A temporary file that a replacement under the default temporary naming left in a folder
// ("." + target + "-" + six letters or digits + ".tmp"), as a process killed before its rename
// leaves it: its entry name and the name of the file it was made for.
struct LeftTemporary {
  std::string name;
  std::string target;
};

// The entries of `folder` (folders left out) that are default temporary names, read in one
// listing, in no particular order. A missing folder holds none.
tl::expected<std::vector<LeftTemporary>, Error> ListLeftTemporaries(const std::string& folder);

// Whether the temporaries left for the file named `target` (a name in the folder swept) are the
// caller's to remove: asked once per target, right before that target's temporaries go, and
// about no other target until they went. So it may take what keeps the target's replacements
// out (a lock) and hold it until it is asked about the next target or the sweep ends. A
// failure (that could not be had) leaves the target's temporaries and is one of the sweep's.
using LeftTemporaryTarget = std::function<tl::expected<bool, Error>(const std::string& target)>;

// The claim of a caller that holds what keeps the replacements of the file named `name` out:
// the temporaries of that file alone.
LeftTemporaryTarget OnlyTarget(std::string name);

// What a sweep of left temporaries could not do.
struct SweepError {
  // False when the folder could not be listed: nothing was looked at or removed, and `error`
  // is the listing's. True when the sweep went past failures: `error` tells each one, in the
  // order they came, joined by platform/text's JoinFailures, each naming its path ("remove
  // <path>: ...") or being the target's own; a single failure is given as it came, several
  // with the first one's error number.
  bool listed = true;
  Error error;
};

// Removes the temporary files that replacements under the default naming killed before their
// rename left in `folder`, of every target that `ours` claims, from one listing of the folder,
// and appends the path ("<folder>/<name>") of each one that went to `removed`, grouped by
// target. The rename is the commit, so such a file is never a copy to recover. Only regular
// files of that naming go: a link (its target untouched), a folder, a named pipe, a device or a
// socket of that name stays, and is no failure. A replacement in flight owns its temporary
// file, so for each target claimed the caller holds, or `ours` takes, whatever keeps every
// replacement of it out meanwhile. A missing folder holds none. A temporary that cannot be
// removed or a target whose claim fails does not stop the sweep: the rest go, and the sweep
// fails naming each one it left, so one bad entry never keeps the others.
tl::expected<void, SweepError> RemoveLeftTemporaries(const std::string& folder,
                                                     const LeftTemporaryTarget& ours,
                                                     std::vector<std::string>& removed);

// Removes the entry at `path` when it is a regular file or a symbolic link (the link itself, its
// target kept); true when it went, false when it is of another kind (a folder, a pipe, a device,
// a socket), which is left as it is. A missing entry is kNotFound.
tl::expected<bool, Error> RemoveFileOrLink(const std::string& path);

// The numeric user id of this process.
uid_t CurrentUserId();

// No bound on the size of a checked read.
inline constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// What a checked read asks of the file besides being a regular file.
struct ReadChecks {
  // The most bytes the file may hold; a larger one is refused before any byte is read, and so
  // is one that grows past the bound while it is read.
  std::uint64_t max_bytes = kAnySize;
  // Whether a final symbolic link is refused (as not a regular file) rather than followed.
  bool refuse_link = true;
  // Whether the file must belong to this process's user.
  bool owned = true;
};

// What stopped a checked read.
enum class ReadFailure {
  // The path could not be opened or its descriptor not described (kNotFound when nothing is
  // there).
  kLookup,
  // The path names a folder, pipe, socket, device or other special file, or a symbolic link
  // where links are refused.
  kNotRegularFile,
  // The file belongs to another user.
  kOtherOwner,
  // The file holds more than the bytes allowed.
  kTooLarge,
  // The checks passed and reading the content failed.
  kRead,
};

struct ReadError {
  ReadFailure failure = ReadFailure::kLookup;
  // The failure with the operation and the path ("open /a/b: not a regular file", "read /a/b:
  // larger than 1024 bytes"). Where the owner is not checked, a folder is refused with the
  // error of reading it, as a plain read reports it ("read /a/b: Is a directory", error number
  // EISDIR).
  Error error;
  // The file's owner, set for kOtherOwner.
  uid_t owner = 0;
};

// The content of the regular file at `path`, through one descriptor: the path is opened
// without waiting (a named pipe or a device does not block the open, and no terminal becomes
// the controlling one), the checks are made on that descriptor, and the content is read from
// it. The file read is therefore the file checked, whatever takes its place at the path
// meanwhile, and nothing but a regular file is ever read from.
tl::expected<std::string, ReadError> ReadCheckedFile(const std::string& path,
                                                     const ReadChecks& checks);

// ReadCheckedFile with every check: no final symbolic link, owned by this process's user, at
// most `max_bytes`.
tl::expected<std::string, ReadError> ReadOwnedRegularFile(const std::string& path,
                                                          std::uint64_t max_bytes = kAnySize);

// Where ReadRegularFile puts the bytes: a buffer of the caller's own kind, so a large file is
// read straight into memory the caller chose.
class ReadBuffer {
 public:
  // Room for the next read, at least one byte. `file_size` is the size the file had when it
  // was opened, so the first room can hold it whole and one byte more to see its end.
  virtual std::span<char> Room(std::uint64_t file_size) = 0;
  // The last read put `count` bytes at the start of the room.
  virtual void Filled(std::size_t count) = 0;
  // Room may throw (no memory): the file is closed and the exception goes on to the caller.

 protected:
  ~ReadBuffer() = default;
};

// What stopped ReadRegularFile.
enum class RegularReadFailure {
  // The path could not be looked at or opened (kNotFound when nothing is there).
  kLookup,
  // The path names a folder; the error number is EISDIR.
  kFolder,
  // The path names a named pipe, device, socket or other special file; error number 0.
  kNotRegularFile,
  // The checks passed and reading the content failed.
  kRead,
};

struct RegularReadError {
  RegularReadFailure failure = RegularReadFailure::kLookup;
  Error error;
};

// The whole content of the regular file at `path` (a final symbolic link is followed), read
// into `buffer` to its end. Only a regular file is opened: the kind is looked at before the
// open, which does not wait (a named pipe that took the file's place meanwhile does not block
// it), and again on the open descriptor, so nothing else is ever read from.
tl::expected<void, RegularReadError> ReadRegularFile(const std::string& path, ReadBuffer& buffer);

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
  // Opens `path` for appending, creating it with `mode` when missing. Only a regular file is
  // opened, and opening never waits: a final symbolic link, a folder, pipe, device or socket
  // fails with "open <path>: not a regular file".
  static tl::expected<AppendFile, Error> Open(const std::string& path, mode_t mode);

  // The file's size now, appends of other processes included.
  tl::expected<std::uint64_t, Error> Size() const;
  // Appends `bytes` with one write; gives how many bytes it wrote.
  tl::expected<std::size_t, Error> Append(std::string_view bytes);

 private:
  AppendFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}

  os::OwnedDescriptor descriptor_;
  std::string path_;
};

// An open lock file. Closing it (destruction) releases a held lock.
class LockFile {
 public:
  // Opens `path` for reading and writing, creating it with mode 0600 when missing. Only a
  // regular file is opened, and opening never waits: a final symbolic link (a dangling one
  // included, whose target is never created) or a pipe, device or socket fails with "open
  // <path>: not a regular file", a folder with "open <path>: Is a directory".
  static tl::expected<LockFile, Error> Open(const std::string& path);
  // Open that never creates the file: a missing one is kNotFound.
  static tl::expected<LockFile, Error> OpenExisting(const std::string& path);

  // Takes the exclusive whole-file lock without waiting. False when another open file holds
  // it, and also on any other failure of the attempt.
  bool TryLockExclusive();
  void Unlock();

 private:
  explicit LockFile(int descriptor) : descriptor_(descriptor) {}

  os::OwnedDescriptor descriptor_;
};

}  // namespace platform::fs
