/*
 * Finds the temporary files that killed replacements left in a folder and removes those the caller
 * claims; it can also remove one single file or link. A sweep sorts one listing so that the files
 * of each target lie side by side, asks for the claim once per group and unlinks what was claimed.
 * Failures are gathered on the way and returned as one error at the end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <tuple>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/temp_naming.h"
#include "platform/text/failures.h"

namespace platform::fs {

tl::expected<std::vector<LeftTemporary>, Error> ListLeftTemporaries(const std::string& folder) {
  auto entries = ListFolder(folder);
  if (!entries) {
    if (entries.error().IsNotFound()) return std::vector<LeftTemporary>{};
    return tl::unexpected(std::move(entries.error()));
  }
  std::vector<LeftTemporary> left;
  for (FolderEntry& entry : *entries) {
    const std::optional<std::string_view> target = DefaultTempTarget(entry.name);
    // Links, pipes and other special files still pass here; RemoveLeftTemporary sorts them out by
    // their own kind.
    if (!target || entry.is_folder) continue;
    // Copied before the entry's name is moved away, since the view may point into that name.
    std::string name_of_target(*target);
    left.push_back({std::move(entry.name), std::move(name_of_target)});
  }
  return left;
}

namespace {

// Removes the temporary file at `path` when it is a regular file; true when it went, false when
// it is missing or of another kind.
tl::expected<bool, Error> RemoveLeftTemporary(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (::unlink(path.c_str()) == 0) return true;
  // Something else removed it after the lstat, so it does not count as removed by this sweep.
  if (errno == ENOENT) return false;
  return tl::unexpected(SystemError(errno, "remove", path));
}

// The failures a sweep went past, as one error.
SweepError Joined(std::vector<Error> failures) {
  // A single failure keeps its own kind; several become kFailed whatever their kinds. The list
  // must not be empty, as its front is read.
  if (failures.size() == 1) return {true, std::move(failures.front())};
  std::vector<std::string> messages;
  for (const Error& failure : failures) messages.push_back(failure.message);
  return {true, Error{ErrorKind::kFailed, text::JoinFailures(messages), failures.front().code}};
}

}  // namespace

LeftTemporaryTarget OnlyTarget(std::string name) {
  // The closure owns its copy of the name, so it may outlive the caller's string.
  return [name = std::move(name)](const std::string& target) -> tl::expected<bool, Error> {
    return target == name;
  };
}

tl::expected<void, SweepError> RemoveLeftTemporaries(const std::string& folder,
                                                     const LeftTemporaryTarget& ours,
                                                     std::vector<std::string>& removed) {
  auto left = ListLeftTemporaries(folder);
  if (!left) return tl::unexpected(SweepError{false, std::move(left.error())});
  // Grouped by target, so each target is asked about once and its temporaries go together.
  std::sort(left->begin(), left->end(), [](const LeftTemporary& a, const LeftTemporary& b) {
    return std::tie(a.target, a.name) < std::tie(b.target, b.name);
  });
  std::vector<Error> failures;
  for (auto first = left->begin(); first != left->end();) {
    // The end of this target's group: for targets a, a, b the first group is the first two
    // entries, and the next round starts at b.
    const auto last = std::find_if(first, left->end(), [&](const LeftTemporary& other) {
      return other.target != first->target;
    });
    auto claimed = ours(first->target);
    if (!claimed) failures.push_back(std::move(claimed.error()));
    // Runs only when the claim was given: after a failed or refused one the group is skipped
    // whole.
    for (auto temporary = first; claimed && *claimed && temporary != last; ++temporary) {
      std::string path = folder + "/" + temporary->name;
      auto gone = RemoveLeftTemporary(path);
      if (!gone) failures.push_back(std::move(gone.error()));
      if (gone && *gone) removed.push_back(std::move(path));
    }
    first = last;
  }
  // Paths already appended to `removed` stay there when the sweep fails.
  if (!failures.empty()) return tl::unexpected(Joined(std::move(failures)));
  return {};
}

tl::expected<bool, Error> RemoveFileOrLink(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return tl::unexpected(SystemError(errno, "remove", path));
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return false;
  if (::unlink(path.c_str()) != 0) return tl::unexpected(SystemError(errno, "remove", path));
  return true;
}

}  // namespace platform::fs
