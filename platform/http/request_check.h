// Checks a request before anything is sent, so that no caller's text can split or forge a
// request line or a header line. Internal to platform/http.
//
// Threading: pure functions.
#ifndef PLATFORM_HTTP_REQUEST_CHECK_H_
#define PLATFORM_HTTP_REQUEST_CHECK_H_

#include <optional>
#include <string>

#include "platform/http/http.h"

namespace platform::http {

// The reason the request must not be sent, or nothing when it may be.
std::optional<std::string> FindRequestFault(const Request& request);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_REQUEST_CHECK_H_
