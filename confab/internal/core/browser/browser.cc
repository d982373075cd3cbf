/*
 * Reports only whether the tool was started, passing on the message if not; success does not mean
 * that a page was shown.
 */
#include "confab/internal/core/browser/browser.h"

#include "platform/os/os.h"

namespace confab::internal::core::browser {

tl::expected<void, exception::Error> Open(const std::string& address) {
  auto started = platform::os::StartProgram({"open", address});
  if (!started) return tl::unexpected(exception::Error::New(started.error().message));
  return {};
}

}  // namespace confab::internal::core::browser
