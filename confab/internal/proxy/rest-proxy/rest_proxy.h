// The one road to the service's REST API: the access token is renewed first when it is about to
// expire, then the request goes out with the program's identity headers and the session's token
// headers, and transport failures are retried (four attempts at most, with back-off). An
// answer over the HTTP layer's size bound is not asked for again: it fails at once as a network
// error; so does an exchange that this machine's own resources refused, with its cause.
//
// Threading: runs on the command's flow; the waits between attempts block it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"
#include "confab/internal/core/thttp/thttp.h"
#include "confab/internal/exception/exception.h"
#include "platform/json/fields.h"

namespace confab::internal::proxy::rest_proxy {

using exception::Error;

// What a successful call gives the command; every key left out when empty.
struct ProxyRsp {
  std::string Message;  // always "success"
  std::string Data;     // the whole answer body, unparsed
  std::string TraceId;  // the answer's "X-VL-Trace" header
};

template <class Visitor>
void Fields(ProxyRsp& rsp, Visitor& field) {
  using enum platform::json::Omit;
  field("message", rsp.Message, kWhenEmpty);
  field("data", rsp.Data, kWhenEmpty);
  field("trace_id", rsp.TraceId, kWhenEmpty);
}

// The error body of the REST API; only NewErrorCode is judged.
struct ProxyErrorInfo {
  std::int32_t ErrorCode = 0;
  std::int32_t NewErrorCode = 0;
  std::string ErrorMessage;
};

struct ProxyError {
  std::optional<ProxyErrorInfo> ErrorInfo;
};

template <class Visitor>
void Fields(ProxyErrorInfo& info, Visitor& field) {
  field("error_code", info.ErrorCode);
  field("new_error_code", info.NewErrorCode);
  field("message", info.ErrorMessage);
}

template <class Visitor>
void Fields(ProxyError& error, Visitor& field) {
  field("error_info", error.ErrorInfo);
}

// The mark of a call that failed for want of this machine's own resources (no descriptor,
// buffer space or memory for a socket or a certificate file, memory that ran out inside the
// exchange): made once, not retried, its cause in the message.
struct LocalResourceFailure {};

// The new_error_code with which the service refuses an access token it no longer accepts.
inline constexpr std::int32_t kTokenRejectedCode = 200190303;

// Sends `request` with `method` ("GET", "PUT", "POST" or "DELETE") through the REST client of
// `app`. Fails with the renewal's error before any call; with 2000 after four failed exchanges
// or answers 408 and 504, or after one exchange that this machine's own resources refused (with
// LocalResourceFailure and the cause); with 2004 (the stored session cleared) when the service
// rejects the token; with 2008 "request failed, http status:<status>, business err: <body>,
// trace:<trace>" for any other status; or with the context's error when it is cancelled during a
// wait. Every failure after the renewal is logged.
tl::expected<ProxyRsp, Error> RequestProxy(const context::Context& ctx, const std::string& method,
                                           Confab& app, core::thttp::Request& request);

}  // namespace confab::internal::proxy::rest_proxy
