#include "confab/internal/config/config.h"

#include "platform/text/ascii.h"
namespace confab::internal::config {

tl::expected<void, Error> validateOpenId(const std::string& open_id) {
  if (open_id.empty()) return tl::unexpected(Error::New("OpenId cannot be empty"));
  for (const char c : open_id) {
    const bool allowed = platform::text::IsAsciiAlphanumeric(c) || c == '_';
    if (!allowed) {
      return tl::unexpected(Error::New(exception::Format(
          "invalid OpenId format (only letters, digits, underscores allowed): %q", open_id)));
    }
  }
  return {};
}

}  // namespace confab::internal::config
