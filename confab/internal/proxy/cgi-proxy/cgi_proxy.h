// The gateway request proxy: one JSON request to the service's authorization gateway and the
// decoding of its envelope. One attempt, no retry and no token refresh; the REST identity and
// token headers are never sent here.
//
// Threading: runs on the caller's flow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"
#include "confab/internal/core/thttp/thttp.h"
#include "confab/internal/exception/exception.h"
#include "platform/json/fields.h"

namespace confab::internal::proxy::cgi_proxy {

using exception::ConfabError;

// The envelope of every gateway answer.
template <class T>
struct ProxyRsp {
  // 0 for success, anything else for a refusal; not judged here.
  std::int32_t Code = 0;
  std::string Message;
  // Always the answer's "Gw-Trace-Id" header (empty when absent), whatever the body held.
  std::string Nonce;
  // None when the member is absent or null.
  std::optional<T> Data;
};

template <class T, class Visitor>
void Fields(ProxyRsp<T>& rsp, Visitor& field) {
  field("code", rsp.Code);
  field("message", rsp.Message);
  field("nonce", rsp.Nonce);
  field("data", rsp.Data);
}

struct GatewayAnswer {
  std::string body;
  std::string trace_id;
};

// Sends `request` with the JSON content type through the gateway client. Fails with 2002 for a
// method other than "GET" and "POST", thttp's ExchangeError for any failed exchange and, with
// "request failed, http status:<status>", for a status other than 200.
tl::expected<GatewayAnswer, ConfabError> Exchange(const context::Context& ctx,
                                                  const std::string& method, const Confab& app,
                                                  core::thttp::Request& request);

// Exchange, then the body decoded as the envelope of `T` (2003 when it is not one).
template <class T>
tl::expected<ProxyRsp<T>, ConfabError> RequestProxy(const context::Context& ctx,
                                                    const std::string& method, const Confab& app,
                                                    core::thttp::Request& request) {
  auto answer = Exchange(ctx, method, app, request);
  if (!answer) return tl::unexpected(answer.error());
  ProxyRsp<T> rsp;
  // Bytes of the gateway's texts that are not UTF-8 stay as they came, so the lines that show
  // them (the sign-in address, a refusal's message) name each one.
  if (!platform::json::Decode(answer->body, rsp, platform::json::InvalidUtf8::kKept)) {
    return tl::unexpected(exception::ErrResponseDecode);
  }
  rsp.Nonce = answer->trace_id;
  return rsp;
}

}  // namespace confab::internal::proxy::cgi_proxy
