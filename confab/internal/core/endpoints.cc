#include <string_view>

#include "confab/internal/core/core.h"
#include "platform/os/environment.h"

namespace confab::internal::core {
namespace {

struct Endpoint {
  const char* variable;
  const char* fallback;
};

constexpr Endpoint kOpen{"CONFAB_OPEN_ENDPOINT", "api.meetings.example.com"};
constexpr Endpoint kAuth{"CONFAB_AUTH_ENDPOINT", "auth.meetings.example.com"};
constexpr Endpoint kWeb{"CONFAB_WEB_ENDPOINT", "meetings.example.com"};

std::string Resolve(const Endpoint& endpoint) {
  std::string value = platform::os::Environment(endpoint.variable);
  return value.empty() ? std::string(endpoint.fallback) : value;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsPort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  return port >= 1 && port <= 65535;
}

// A name of letters, digits, "-", "." and "_", or an IPv6 address in brackets, then optionally
// ":" and a port from 1 to 65535.
bool IsHostWithPort(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  bool has_port = false;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (const char c : text.substr(1, close - 1)) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return false;
    }
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    has_port = !rest.empty();
    port = has_port ? rest.substr(1) : rest;
  } else {
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      has_port = true;
    }
    if (host.empty()) return false;
    for (const char c : host) {
      if (!IsNameChar(c)) return false;
    }
  }
  return !has_port || IsPort(port);
}

}  // namespace

std::string GetOpenEndpoint() { return Resolve(kOpen); }
std::string GetAuthEndpoint() { return Resolve(kAuth); }
std::string GetWebEndpoint() { return Resolve(kWeb); }

tl::expected<void, exception::ConfabError> CheckEndpoints() {
  for (const Endpoint& endpoint : {kOpen, kAuth, kWeb}) {
    const std::string value = Resolve(endpoint);
    if (IsHostWithPort(value)) continue;
    return tl::unexpected(exception::ErrInitializeFailed.With(
        "invalid %s %q: expected a host with an optional port, without scheme, path or white "
        "space (the protocol is always https)",
        endpoint.variable, value));
  }
  return {};
}

}  // namespace confab::internal::core
