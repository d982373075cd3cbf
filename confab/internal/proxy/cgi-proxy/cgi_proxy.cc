/*
 * Sends one request by GET or POST through the app's CGIClient, with a JSON authenticator, and
 * returns the raw body together with the gateway's trace id from the answer's header. A refused
 * method, a failed exchange and a status other than 200 each end in an error.
 */
#include "confab/internal/proxy/cgi-proxy/cgi_proxy.h"

namespace confab::internal::proxy::cgi_proxy {

tl::expected<GatewayAnswer, ConfabError> Exchange(const context::Context& ctx,
                                                  const std::string& method, const Confab& app,
                                                  core::thttp::Request& request) {
  // The match is exact, so "get" is refused before anything is sent, and below whatever is not GET
  // must be POST.
  if (method != "GET" && method != "POST") {
    return tl::unexpected(exception::ErrInvalidNormalAPIMethod);
  }
  const core::thttp::Client::Options options{
      core::thttp::WithRequestAuthenticator(std::make_shared<core::thttp::JsonAuthenticator>())};
  auto response = method == "GET" ? app.CGIClient->Get(ctx, &request, options)
                                  : app.CGIClient->Post(ctx, &request, options);
  if (!response) return tl::unexpected(core::thttp::ExchangeError(response.error()));
  if (response->StatusCode != 200) {
    return tl::unexpected(
        exception::ErrNetwork.With("request failed, http status:%d", response->StatusCode));
  }
  return GatewayAnswer{std::move(response->RawBody), response->Header.Get("Gw-Trace-Id")};
}

}  // namespace confab::internal::proxy::cgi_proxy
