// Checks a request before anything is sent, so that no caller's text can split or forge a
// request line or a header line. Internal to platform/http.
//
// Threading: pure functions.
#pragma once

#include <optional>
#include <string>

#include "platform/http/http.h"

namespace platform::http {

// The reason the request must not be sent, or nothing when it may be.
std::optional<std::string> FindRequestFault(const Request& request);

}  // namespace platform::http
