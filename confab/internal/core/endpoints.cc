#include <algorithm>
#include <string_view>

#include "confab/internal/core/core.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"

namespace confab::internal::core {
namespace {

bool IsNameChar(char c) {
  return platform::text::IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_';
}

bool IsAddressChar(char c) { return platform::text::IsHexDigit(c) || c == ':' || c == '.'; }

// A port of the URL rule (":" and digits) with one to five digits and a value from 1 to 65535.
bool IsPort(std::string_view port) {
  if (!platform::http::CheckPort(port)) return false;
  const std::string_view digits = port.substr(1);
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value >= 1 && value <= 65535;
}

// The URL rule's split of a host at its last ":" (a bracketed address ends at "]"), narrowed: a
// name of letters, digits, "-", "." and "_", or an address of hex digits, ":" and "." in
// brackets, then optionally a port from 1 to 65535.
bool IsHostWithPort(std::string_view text) {
  const auto parts = platform::http::SplitHost(text, platform::http::PortColon::kLast);
  if (!parts || parts->name.empty()) return false;
  const auto allowed = parts->bracketed ? IsAddressChar : IsNameChar;
  if (!std::all_of(parts->name.begin(), parts->name.end(), allowed)) return false;
  return parts->port.empty() || IsPort(parts->port);
}

}  // namespace

std::string GetOpenEndpoint() { return ReadSetting(kOpenEndpointSetting); }
std::string GetAuthEndpoint() { return ReadSetting(kAuthEndpointSetting); }
std::string GetWebEndpoint() { return ReadSetting(kWebEndpointSetting); }

tl::expected<void, exception::ConfabError> CheckEndpoints() {
  for (const Setting& endpoint :
       {kOpenEndpointSetting, kAuthEndpointSetting, kWebEndpointSetting}) {
    const std::string value = ReadSetting(endpoint);
    if (IsHostWithPort(value)) continue;
    return tl::unexpected(exception::ErrInitializeFailed.With(
        "invalid %s %q: expected a host with an optional port, without scheme, path or white "
        "space (the protocol is always https)",
        endpoint.variable, value));
  }
  return {};
}

}  // namespace confab::internal::core
