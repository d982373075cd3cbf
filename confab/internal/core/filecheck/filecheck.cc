/*
 * Hands the ownership, kind and size checks to one platform call and turns its failure into an
 * error plus a flag telling callers whether the path was refused or the read went wrong.
 */
#include "confab/internal/core/filecheck/filecheck.h"

#include "platform/fs/fs.h"

namespace confab::internal::core::filecheck {

using exception::Error;
using exception::Format;

tl::expected<std::string, ReadFailure> ValidateAndRead(const std::string& path,
                                                       std::uint64_t max_bytes) {
  auto content = platform::fs::ReadOwnedRegularFile(path, max_bytes);
  if (content) return std::move(*content);
  const platform::fs::ReadError& failed = content.error();
  switch (failed.failure) {
    case platform::fs::ReadFailure::kNotRegularFile:
      return tl::unexpected(ReadFailure{
          false,
          Error::New(Format("security check failed: %s is not a regular file (possibly a symlink)",
                            path))});
    case platform::fs::ReadFailure::kOtherOwner:
      return tl::unexpected(ReadFailure{
          false, Error::New(Format("security check failed: file %s owner (uid=%d) does not match "
                                   "current user (uid=%d)",
                                   path, failed.owner, platform::fs::CurrentUserId()))});
    // Both arise once the path has been accepted, hence `reading` is true; the credential store
    // then adds its own "failed to read" prefix.
    case platform::fs::ReadFailure::kTooLarge:
    case platform::fs::ReadFailure::kRead:
      return tl::unexpected(ReadFailure{true, Error::FromLayer(failed.error)});
    case platform::fs::ReadFailure::kLookup:
      break;
  }
  // FromLayer keeps the cause recognisable: the credential store tests IsNotFound on it to report
  // a missing item.
  return tl::unexpected(ReadFailure{false, Error::FromLayer(failed.error)});
}

}  // namespace confab::internal::core::filecheck
