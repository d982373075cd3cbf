#include "confab/internal/core/filecheck/filecheck.h"

#include "platform/fs/fs.h"

namespace confab::internal::core::filecheck {

using exception::Error;
using exception::Format;

tl::expected<void, Error> ValidateBeforeRead(const std::string& path) {
  auto status = platform::fs::StatNoFollow(path);
  if (!status) return tl::unexpected(Error::FromLayer(status.error()));
  if (status->type != platform::fs::FileType::kRegular) {
    return tl::unexpected(Error::New(
        Format("security check failed: %s is not a regular file (possibly a symlink)", path)));
  }
  const uid_t current = platform::fs::CurrentUserId();
  if (status->owner != current) {
    return tl::unexpected(Error::New(
        Format("security check failed: file %s owner (uid=%d) does not match current user "
               "(uid=%d)",
               path, status->owner, current)));
  }
  return {};
}

}  // namespace confab::internal::core::filecheck
