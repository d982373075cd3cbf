#include "confab/internal/config/config.h"

namespace confab::internal::config {

tl::expected<void, Error> validateOpenId(const std::string& open_id) {
  if (open_id.empty()) return tl::unexpected(Error::New("OpenId cannot be empty"));
  for (const char c : open_id) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) {
      return tl::unexpected(Error::New(exception::Format(
          "invalid OpenId format (only letters, digits, underscores allowed): %q", open_id)));
    }
  }
  return {};
}

}  // namespace confab::internal::config
