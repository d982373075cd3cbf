/*
 * Guards the open id before it names a session file; the empty id is tested first so that it gets
 * its own message, not the format one.
 */
#include "confab/internal/config/config.h"

#include "confab/internal/core/keychain/keychain.h"

namespace confab::internal::config {

tl::expected<void, Error> validateOpenId(const std::string& open_id) {
  if (open_id.empty()) return tl::unexpected(Error::New("OpenId cannot be empty"));
  if (!core::keychain::IsAccountName(open_id)) {
    return tl::unexpected(Error::New(exception::Format(
        "invalid OpenId format (only letters, digits, underscores allowed): %q", open_id)));
  }
  return {};
}

}  // namespace confab::internal::config
