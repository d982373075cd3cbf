// Sign-in through the service's device authorization and the renewal of the session's tokens,
// both over the authorization gateway.
//
// Sign-in: GeneralOauth2Address asks the gateway for an authorization code and gives the
// sign-in page address for it; PollingOauth2Result asks every 5 s, for at most 300 s, whether
// the user has approved. Renewal: RefreshToken renews the session when 60 s or less of its
// access token remain, under the lock file "token.lock" shared with every other process, and
// takes over a session that another process renewed meanwhile.
//
// Threading: runs on the command's flow; it replaces the application context's session.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"
#include "platform/json/fields.h"

namespace confab::internal::auth {

using exception::Error;

struct AuthCodeData {
  std::string AuthCode;
};

// Every member text; expiry times are unix seconds written as decimal text.
struct AuthTokenData {
  std::string AccessToken;
  std::string RefreshToken;
  std::string AccessTokenExpireTime;
  std::string RefreshTokenExpireTime;
  std::string OpenID;  // empty until the user has approved
  std::string SdkId;
};

template <class Visitor>
void Fields(AuthCodeData& data, Visitor& field) {
  field("auth_code", data.AuthCode);
}

template <class Visitor>
void Fields(AuthTokenData& data, Visitor& field) {
  field("access_token", data.AccessToken);
  field("refresh_token", data.RefreshToken);
  field("access_token_expire_time", data.AccessTokenExpireTime);
  field("refresh_token_expire_time", data.RefreshTokenExpireTime);
  field("open_id", data.OpenID);
  field("sdk_id", data.SdkId);
}

// The session of a gateway answer's tokens, or nothing when one of its expiry times does not
// read as a decimal integer (such an answer is never stored).
std::shared_ptr<config::UserConfig> SessionOf(const AuthTokenData& tokens);

// The rhythm of the approval polling.
struct PollTimes {
  std::chrono::milliseconds tick{5000};
  std::chrono::milliseconds timeout{300000};
};

class ConfabAuth {
 public:
  explicit ConfabAuth(Confab& app) : app_(app) {}

  // The sign-in page address and the authorization code in it.
  tl::expected<std::pair<std::string, std::string>, Error> GeneralOauth2Address(
      const context::Context& ctx);

  // The tokens of the approved sign-in. Fails with 3001 when the time is up or the context is
  // cancelled first, with the first failed poll's error, and with 3002 when the approval's
  // expiry times are not decimal integers.
  tl::expected<AuthTokenData, Error> PollingOauth2Result(const context::Context& ctx,
                                                         const std::string& auth_code,
                                                         PollTimes times = {});

  // Renews the session when 60 s or less of its access token remain: the stored session as it
  // stands under the token lock, which becomes the context's. Fails with 1004 when no session
  // is stored any more (signed out meanwhile), and with the read's error when it cannot be
  // read; with the save's error, before the gateway is called, when the renewed session could
  // not be stored (its lock cannot be taken, its folder takes no file); with 1006 (after
  // clearing the stored session) when the refresh token has expired too; with 2005 (after
  // clearing it) when the gateway refuses the renewal (a non-zero code, or code 0 without data)
  // or answers with expiry times that are not decimal integers; with the gateway proxy's own
  // error, the session kept, when the exchange fails or gives no envelope (2000 for a transport
  // failure, a time-out or a status other than 200, 2003 for a body that does not decode); or
  // with the lock's error (naming a sign-in in progress that holds it).
  tl::expected<void, Error> RefreshToken(const context::Context& ctx);

 private:
  tl::expected<std::string, Error> getDeviceAuthCode(const context::Context& ctx);
  tl::expected<AuthTokenData, Error> getAuthToken(const context::Context& ctx,
                                                  const std::string& auth_code);
  tl::expected<AuthTokenData, Error> refreshAuthToken(const context::Context& ctx,
                                                      const config::UserConfig& session);
  tl::expected<void, Error> renewUnderLock(const context::Context& ctx, std::int64_t now);

  Confab& app_;
};

inline ConfabAuth NewConfabAuth(Confab& app) { return ConfabAuth(app); }

}  // namespace confab::internal::auth
