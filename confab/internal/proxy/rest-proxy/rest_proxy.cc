/*
 * Sends one REST request for a command and decides which failures deserve another try. The public
 * call first has the access token renewed, because the attempts only read it from the user
 * configuration and do not renew it. Each attempt then builds its headers anew, sends the request
 * and sorts the answer into a result, a plain error or an error that ends the call. The retry
 * predicate recognises the last kind by its error code or by a detail type attached to it. A
 * result leaves the loop through a captured variable, since the retried operation itself returns
 * no value.
 */
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"

#include <chrono>
#include <mutex>
#include <random>

#include "confab/internal/auth/auth.h"
#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"
#include "confab/internal/config/config.h"
#include "confab/internal/config/token_lock.h"
#include "confab/internal/log/log.h"
#include "confab/internal/utils/retry/retry.h"
#include "platform/text/quote.h"
#include "platform/time/time.h"

namespace confab::internal::proxy::rest_proxy {
namespace {

using exception::Format;
namespace thttp = core::thttp;

// A six-digit nonce, 100000 to 999999, from one process-wide pseudo-random source.
std::uint64_t SixDigitNonce() {
  // Both statics are initialised once, on first use. Drawing changes the engine's state, so the
  // lock must be held across the draw and not just around the access to the engine.
  static std::mutex mutex;
  static std::mt19937_64 source{std::random_device{}()};
  std::scoped_lock lock(mutex);
  return 100000 + std::uniform_int_distribution<std::uint64_t>(0, 899'999)(source);
}

// Dereferences SystemInfo and UserConfig without a check, so both must be set before a request is
// made. The trace header joins the command path with the trace id of the context passed in, and
// the name header is left out when the context yields an empty name.
thttp::RequestOptionFunc header(const context::Context& ctx, const Confab& app) {
  thttp::HeaderMap identity;
  const common::SystemInfo& system = *app.SystemInfo;
  identity.Set("Confab-Unique-ID", Format("%s*%s", app.UserConfig->OpenId, system.MachineID));
  identity.Set("Confab-Device-Info", Format("%s;%s;%s", system.OS, system.Agent, system.Model));
  identity.Set("Confab-Open-Source", "CLI");
  identity.Set("Confab-Cli-Ver", app.CLIVersion);
  identity.Set("Confab-Trace", Format("%s;%s", app.CmdPath, ctx.TraceId()));
  if (std::string name = cmdutil::apicmdctx::Get(ctx); !name.empty()) {
    identity.Set("Confab-Cli-Name", name);
  }
  return thttp::WithRequestHeader(identity);
}

// Called once per attempt, so a retry carries a fresh nonce and timestamp instead of repeating
// those of the failed one.
thttp::RequestOptionFunc authenticator(const Confab& app) {
  auto token = std::make_shared<thttp::OAuth2Authenticator>();
  token->Nonce = SixDigitNonce();
  token->Timestamp = std::to_string(platform::time::UnixSeconds(app.Clock()));
  token->AccessToken = app.UserConfig->AccessToken;
  token->OpenId = app.UserConfig->OpenId;
  return thttp::WithRequestAuthenticator(token);
}

// Method names are compared exactly and in upper case: "get" matches nothing and no request is
// sent for it.
tl::expected<thttp::Response, Error> doRequest(const context::Context& ctx,
                                               const std::string& method, const Confab& app,
                                               thttp::Request& request,
                                               const thttp::Client::Options& options) {
  const thttp::Client& client = *app.RestClient;
  if (method == "GET") return client.Get(ctx, &request, options);
  if (method == "PUT") return client.Put(ctx, &request, options);
  if (method == "POST") return client.Post(ctx, &request, options);
  if (method == "DELETE") return client.Delete(ctx, &request, options);
  return tl::unexpected(exception::ErrInvalidRestAPIMethod);
}

// Marks a failure that no further attempt would change.
struct FinalFailure {};

// Either mark is enough. FinalFailure is known only in this file, while LocalResourceFailure is
// declared in the header, so callers can look for it too.
bool IsFinal(const Error& error) {
  return error.FindDetail<FinalFailure>() != nullptr ||
         error.FindDetail<LocalResourceFailure>() != nullptr;
}

// A failure that no further attempt would change (an answer over the size bound, this
// machine's own resources) ends the call at once with the network error it gives.
Error ExchangeFailure(const Error& cause) {
  // The local-resource test comes first, so a failure that meets both tests carries the public
  // mark. The mapped error is kept as the cause under either mark, which lets code matching still
  // find it; an unmarked result stays open to retry.
  const exception::ConfabError failure = thttp::ExchangeError(cause);
  if (thttp::IsLocalResourceFailure(cause)) {
    return Error::WithDetail(failure.Message(), LocalResourceFailure{}, failure);
  }
  if (thttp::RetryCannotChange(cause)) {
    return Error::WithDetail(failure.Message(), FinalFailure{}, failure);
  }
  return failure;
}

tl::expected<ProxyRsp, Error> requestProxy(const context::Context& ctx, const std::string& method,
                                           const Confab& app, thttp::Request& request) {
  auto response = doRequest(ctx, method, app, request, {header(ctx, app), authenticator(app)});
  if (!response) return tl::unexpected(ExchangeFailure(response.error()));
  // 408 and 504 are HTTP's timeout answers. They return the network error without a mark, so the
  // predicate allows another attempt. A 500 or 503 goes further down and normally ends the call at
  // once.
  if (response->StatusCode == 408 || response->StatusCode == 504) {
    return tl::unexpected(exception::ErrNetwork);
  }
  std::string trace_id = response->Header.Get("X-VL-Trace");
  // Success means exactly 200; a 204, for instance, continues to the error handling below.
  if (response->StatusCode == 200) {
    return ProxyRsp{"success", std::move(response->RawBody), std::move(trace_id)};
  }
  ProxyError body;
  // The order of the tests matters: error_info is optional and may be read only once decoding has
  // succeeded and the member is known to be present. A body that fails any of them is reported by
  // the general error below.
  if (platform::json::Decode(response->RawBody, body) && body.ErrorInfo &&
      body.ErrorInfo->NewErrorCode == kTokenRejectedCode) {
    // Only the session whose token was refused goes, not one another process renewed.
    (void)config::EndSessionUnderTokenLock(ctx, *app.UserConfig);
    // The caller gets this error whatever came of clearing the session, and the predicate treats
    // it as final.
    return tl::unexpected(exception::ErrTokenExpired);
  }
  return tl::unexpected(exception::ErrNotRetryRequest.With(
      "request failed, http status:%d, business err: %s, trace:%s", response->StatusCode,
      platform::text::ServiceText(response->RawBody), platform::text::ServiceText(trace_id)));
}

}  // namespace

tl::expected<ProxyRsp, Error> RequestProxy(const context::Context& ctx, const std::string& method,
                                           Confab& app, thttp::Request& request) {
  auto refreshed = auth::NewConfabAuth(app).RefreshToken(ctx);
  if (!refreshed) return tl::unexpected(refreshed.error());

  // A private copy of the shared set, so the predicate applies to this call only. Its 3 retries
  // make four attempts, with waits of about 100, 200 and 400 ms before jitter.
  utils::retry::Options options = utils::retry::DefaultOptions;
  options.RetryIf = [](const Error& error) {
    return !exception::Is(error, exception::ErrTokenExpired) &&
           !exception::Is(error, exception::ErrNotRetryRequest) && !IsFinal(error);
  };
  // Filled only by the attempt that succeeds, which is also the only way for Do to report success;
  // the dereference at the end relies on that.
  std::optional<ProxyRsp> result;
  auto done = utils::retry::Do(
      ctx,
      [&](const context::Context& attempt_ctx) -> tl::expected<void, Error> {
        auto rsp = requestProxy(attempt_ctx, method, app, request);
        if (!rsp) return tl::unexpected(rsp.error());
        result = std::move(*rsp);
        return {};
      },
      options);
  if (!done) {
    // Written once for the whole call, after the loop has given up, not once per failed attempt.
    log::Errorf(ctx, "restapi proxy err: %v", done.error());
    return tl::unexpected(done.error());
  }
  return std::move(*result);
}

}  // namespace confab::internal::proxy::rest_proxy
