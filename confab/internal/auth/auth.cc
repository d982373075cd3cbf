#include "confab/internal/auth/auth.h"

#include <charconv>
#include <functional>

#include "confab/internal/config/config.h"
#include "confab/internal/config/token_lock.h"
#include "confab/internal/core/core.h"
#include "confab/internal/log/log.h"
#include "confab/internal/proxy/cgi-proxy/cgi_proxy.h"
#include "platform/text/quote.h"
#include "platform/time/time.h"

namespace confab::internal::auth {
namespace {

using exception::Format;
namespace cgi = proxy::cgi_proxy;

constexpr std::int64_t kRenewMargin = 60;

// The decimal integer of `text` (an optional "-" and digits only), or nothing.
std::optional<std::int64_t> ParseUnixSeconds(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Why a gateway answer's tokens cannot make a session.
std::string ExpiryFault(const AuthTokenData& tokens) {
  for (const std::string* time : {&tokens.AccessTokenExpireTime, &tokens.RefreshTokenExpireTime}) {
    if (!ParseUnixSeconds(*time)) return Format("invalid token expiry time: %q", *time);
  }
  return "";
}

// Posts `body` to the gateway at `path` and gives the answer's data. A proxy failure passes
// unchanged; a refusal (a non-zero code, or no data) gives `refused` of the gateway's message.
template <class T>
tl::expected<T, Error> PostForData(const context::Context& ctx, const Confab& app,
                                   const std::string& path, platform::json::Object body,
                                   const std::function<Error(const std::string&)>& refused) {
  core::thttp::Request request;
  request.ApiURI = path;
  request.Body = platform::json::Value(std::move(body));
  auto rsp = cgi::RequestProxy<T>(ctx, "POST", app, request);
  if (!rsp) return tl::unexpected(rsp.error());
  if (rsp->Code != 0 || !rsp->Data) return tl::unexpected(refused(rsp->Message));
  return std::move(*rsp->Data);
}

}  // namespace

std::shared_ptr<config::UserConfig> SessionOf(const AuthTokenData& tokens) {
  const auto expires = ParseUnixSeconds(tokens.AccessTokenExpireTime);
  const auto refresh_expires = ParseUnixSeconds(tokens.RefreshTokenExpireTime);
  if (!expires || !refresh_expires) return nullptr;
  auto session = std::make_shared<config::UserConfig>();
  session->SdkId = tokens.SdkId;
  session->OpenId = tokens.OpenID;
  session->AccessToken = tokens.AccessToken;
  session->RefreshToken = tokens.RefreshToken;
  session->Expires = *expires;
  session->RefreshTokenExpires = *refresh_expires;
  return session;
}

tl::expected<std::string, Error> ConfabAuth::getDeviceAuthCode(const context::Context& ctx) {
  auto data = PostForData<AuthCodeData>(
      ctx, app_, "/v2/oauth2/oauth/cli-oauth-init", {{"device_id", app_.SystemInfo->MachineID}},
      [](const std::string&) { return exception::ErrGetAuthCode; });
  if (!data) return tl::unexpected(data.error());
  return std::move(data->AuthCode);
}

tl::expected<std::pair<std::string, std::string>, Error> ConfabAuth::GeneralOauth2Address(
    const context::Context& ctx) {
  auto code = getDeviceAuthCode(ctx);
  if (!code) return tl::unexpected(code.error());
  std::string address = Format("%s://%s/marketplace/velorameeting-cli-auth.html?code=%s", "https",
                               core::GetWebEndpoint(), *code);
  return std::make_pair(std::move(address), std::move(*code));
}

tl::expected<AuthTokenData, Error> ConfabAuth::getAuthToken(const context::Context& ctx,
                                                            const std::string& auth_code) {
  return PostForData<AuthTokenData>(
      ctx, app_, "/v2/oauth2/oauth/cli-oauth-poll",
      {{"auth_code", auth_code}, {"device_id", app_.SystemInfo->MachineID}},
      [](const std::string& message) {
        return exception::ErrAuthorizationFailed.With("authorization failed, %s",
                                                      platform::text::ServiceText(message));
      });
}

tl::expected<AuthTokenData, Error> ConfabAuth::PollingOauth2Result(const context::Context& ctx,
                                                                   const std::string& auth_code,
                                                                   PollTimes times) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + times.timeout;
  for (int tick = 1;; ++tick) {
    const auto next = start + tick * times.tick;
    // The time-out ends the wait when it comes before the next tick; a cancelled context
    // ends it at once. Both end the sign-in the same way.
    if (next > deadline) {
      (void)ctx.Sleep(deadline - std::chrono::steady_clock::now());
      break;
    }
    if (ctx.Sleep(next - std::chrono::steady_clock::now())) break;
    auto data = getAuthToken(ctx, auth_code);
    if (!data) return tl::unexpected(data.error());
    if (data->OpenID.empty()) continue;
    if (std::string fault = ExpiryFault(*data); !fault.empty()) {
      return tl::unexpected(
          exception::ErrAuthorizationFailed.With("authorization failed, %s", fault));
    }
    return std::move(*data);
  }
  return tl::unexpected(exception::ErrAuthorizationTimeout);
}

tl::expected<AuthTokenData, Error> ConfabAuth::refreshAuthToken(const context::Context& ctx,
                                                                const config::UserConfig& session) {
  return PostForData<AuthTokenData>(ctx, app_, "/v2/oauth2/oauth/cli-refresh-token",
                                    {{"device_id", app_.SystemInfo->MachineID},
                                     {"open_id", session.OpenId},
                                     {"refresh_token", session.RefreshToken},
                                     {"sdk_id", session.SdkId}},
                                    [](const std::string& message) {
                                      return exception::ErrRefreshTokenFailed.With(
                                          "refresh token failed, %s",
                                          platform::text::ServiceText(message));
                                    });
}

namespace {

// The answer for a session whose refresh token has run out, given `ended`: its end under the
// token lock, which removes only that session, not one stored meanwhile.
tl::expected<void, Error> expired(const tl::expected<void, exception::ConfabError>& ended) {
  if (!ended) return tl::unexpected(ended.error());
  return tl::unexpected(exception::ErrIdentityExpired);
}

}  // namespace

tl::expected<void, Error> ConfabAuth::RefreshToken(const context::Context& ctx) {
  if (!app_.UserConfig) return tl::unexpected(exception::ErrUserConfigEmpty);
  const std::int64_t now = platform::time::UnixSeconds(app_.Clock());
  if (now + kRenewMargin < app_.UserConfig->Expires) return {};
  if (now < app_.UserConfig->RefreshTokenExpires) {
    auto held = config::AcquireTokenLock(ctx);
    if (!held) return tl::unexpected(held.error());
    return renewUnderLock(ctx, now);
  }
  return expired(config::EndSessionUnderTokenLock(ctx, *app_.UserConfig));
}

// Only the stored session is renewed, as it stands under the lock: one that a sign-out removed
// meanwhile stays removed (a sign-out waits for this lock), and one that another process
// renewed is taken over.
tl::expected<void, Error> ConfabAuth::renewUnderLock(const context::Context& ctx,
                                                     std::int64_t now) {
  config::ResetCache();
  auto read = config::GetUserConfig();
  if (!read) return tl::unexpected(read.error());
  app_.UserConfig = *read;
  if (!app_.UserConfig) return tl::unexpected(exception::ErrUserConfigEmpty);
  const std::shared_ptr<config::UserConfig> stored = app_.UserConfig;
  if (now + kRenewMargin < stored->Expires) return {};
  if (now >= stored->RefreshTokenExpires) return expired(config::EndSessionIfStored(*stored));

  // The refresh token is spent by the call: the save must be sure to go through first.
  auto save = config::PrepareSessionSave(stored->OpenId);
  if (!save) return tl::unexpected(save.error());
  auto tokens = refreshAuthToken(ctx, *stored);
  if (!tokens && !exception::Is(tokens.error(), exception::ErrRefreshTokenFailed)) {
    // No answer of the gateway's own came back (a transport failure, a time-out, another
    // status, a body that is not its envelope): the refresh token may still be good, so the
    // session stays for the next try.
    log::Errorf(ctx, "refresh token failed: %v", tokens.error());
    return tl::unexpected(tokens.error());
  }
  std::shared_ptr<config::UserConfig> renewed = tokens ? SessionOf(*tokens) : nullptr;
  if (!renewed) {
    const Error failure = tokens ? exception::ErrRefreshTokenFailed.With("refresh token failed, %s",
                                                                         ExpiryFault(*tokens))
                                 : tokens.error();
    log::Errorf(ctx, "refresh token failed: %v", failure);
    (void)config::EndSessionIfStored(*stored);
    return tl::unexpected(exception::ErrRefreshTokenFailed);
  }
  app_.UserConfig = renewed;
  auto saved = save->Save(renewed);
  if (!saved) return tl::unexpected(saved.error());
  return {};
}

}  // namespace confab::internal::auth
