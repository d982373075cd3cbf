// The service's three hosts: its REST API, its authorization gateway and its web site (which
// serves the sign-in page). Each is a host name with an optional port and no scheme; the
// protocol is always https. CONFAB_OPEN_ENDPOINT, CONFAB_AUTH_ENDPOINT and CONFAB_WEB_ENDPOINT
// replace the built-in hosts when they are not empty.
//
// Threading: reads the environment; call from the main thread.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::core {

std::string GetOpenEndpoint();
std::string GetAuthEndpoint();
std::string GetWebEndpoint();

// Fails with code 1001 naming the first of the three settings whose value is no host with an
// optional port (a scheme, a path, white space or other characters no host holds).
tl::expected<void, exception::ConfabError> CheckEndpoints();

}  // namespace confab::internal::core
