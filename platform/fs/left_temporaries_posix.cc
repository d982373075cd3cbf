#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/temp_naming.h"

namespace platform::fs {
namespace {

// The folder's entries, none when it is missing.
tl::expected<std::vector<FolderEntry>, Error> EntriesOf(const std::string& folder) {
  auto entries = ListFolder(folder);
  if (!entries && entries.error().IsNotFound()) return std::vector<FolderEntry>{};
  return entries;
}

}  // namespace

tl::expected<std::vector<std::string>, Error> LeftTemporaryTargets(const std::string& folder) {
  auto entries = EntriesOf(folder);
  if (!entries) return tl::unexpected(std::move(entries.error()));
  std::vector<std::string> targets;
  for (const FolderEntry& entry : *entries) {
    const std::optional<std::string_view> target = DefaultTempTarget(entry.name);
    if (!target || entry.is_folder) continue;
    if (std::find(targets.begin(), targets.end(), *target) == targets.end()) {
      targets.emplace_back(*target);
    }
  }
  return targets;
}

tl::expected<void, Error> RemoveLeftTemporaries(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  auto entries = EntriesOf(folder.empty() ? "." : folder);
  if (!entries) return tl::unexpected(std::move(entries.error()));
  std::optional<Error> first_failure;
  for (const FolderEntry& entry : *entries) {
    if (DefaultTempTarget(entry.name) != std::string_view(name)) continue;
    const std::string temp_path = folder + entry.name;
    struct stat status {};
    if (::lstat(temp_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (::unlink(temp_path.c_str()) != 0 && errno != ENOENT && !first_failure) {
      first_failure = SystemError(errno, "remove", temp_path);
    }
  }
  if (first_failure) return tl::unexpected(std::move(*first_failure));
  return {};
}

}  // namespace platform::fs
