// The kind of a failed transfer, from the client library's code and text (internal to
// platform_http; http.h names the kinds).
//
// Threading: pure function.
#pragma once

#include <string_view>

#include "platform/http/http.h"

namespace platform::http {

// `code` is the client library's result (a CURLcode) and `reason` the text it gave with it. An
// allocation that failed inside the client library or inside the TLS library under it, and a
// name lookup thread that could not be made, are this machine's own failure: the library's
// out-of-memory code, the TLS texts that only an allocation failure gives (a TLS context that
// could not be made, a random generator that could not be seeded, a "malloc failure" reason) and
// the text of the lookup thread that failed to start.
ErrorKind FailureKindOf(int code, std::string_view reason);

}  // namespace platform::http
