/*
 * Looks up the service's hosts through ReadSetting on each call and keeps no copy. The getters
 * return the value unchecked, so a malformed override is caught only by calling CheckEndpoints.
 */
#include "confab/internal/core/core.h"
#include "platform/http/url.h"

namespace confab::internal::core {

std::string GetOpenEndpoint() { return ReadSetting(kOpenEndpointSetting); }
std::string GetAuthEndpoint() { return ReadSetting(kAuthEndpointSetting); }
std::string GetWebEndpoint() { return ReadSetting(kWebEndpointSetting); }

tl::expected<void, exception::ConfabError> CheckEndpoints() {
  for (const Setting& endpoint :
       {kOpenEndpointSetting, kAuthEndpointSetting, kWebEndpointSetting}) {
    const std::string value = ReadSetting(endpoint);
    // Built-in hosts pass through the same test; the first bad value ends the loop, so later ones
    // go unreported.
    if (platform::http::IsHostWithPort(value)) continue;
    return tl::unexpected(exception::ErrInitializeFailed.With(
        "invalid %s %q: expected a host with an optional port, without scheme, path or white "
        "space (the protocol is always https)",
        endpoint.variable, value));
  }
  return {};
}

}  // namespace confab::internal::core
