#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/temp_naming.h"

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
    if (!target || entry.is_folder) continue;
    std::string name_of_target(*target);
    left.push_back({std::move(entry.name), std::move(name_of_target)});
  }
  return left;
}

tl::expected<bool, Error> RemoveLeftTemporary(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return tl::unexpected(SystemError(errno, "remove", path));
}

tl::expected<void, Error> RemoveLeftTemporaries(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  auto left = ListLeftTemporaries(folder.empty() ? "." : folder);
  if (!left) return tl::unexpected(std::move(left.error()));
  std::optional<Error> first_failure;
  for (const LeftTemporary& temporary : *left) {
    if (temporary.target != name) continue;
    auto removed = RemoveLeftTemporary(folder + temporary.name);
    if (!removed && !first_failure) first_failure = std::move(removed.error());
  }
  if (first_failure) return tl::unexpected(std::move(*first_failure));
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
