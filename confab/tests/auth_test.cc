/*
 * Runs session renewal, sign-in and the gateway proxy against a scripted gateway. A typical test
 * stores a session, scripts the answers, makes one call and then looks at three places: the
 * requests sent, the session in the context and the session in the store. The context and the
 * store can differ, and several tests set them apart on purpose to act as another process. Where
 * the stored session is read back, the config cache is reset first.
 */
#include "confab/internal/auth/auth.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "confab/internal/config/config.h"
#include "confab/internal/config/token_lock.h"
#include "confab/internal/proxy/cgi-proxy/cgi_proxy.h"
#include "confab/tests/app_fixture.h"
#include "confab/tests/lock_holder.h"
#include "platform/fs/fs.h"

namespace confab::internal::auth {
namespace {

using std::chrono::milliseconds;
using testing::Reply;
using testing::UnixNow;

class AuthTest : public testing::AppTest {
 protected:
  // A successful renewal answer with new tokens for the user and SDK id that SignIn stores. The
  // expiry times are decimal texts in quotes, not JSON numbers.
  std::string RefreshAnswer(std::int64_t access_expires, std::int64_t refresh_expires) {
    return "{\"code\":0,\"data\":{\"access_token\":\"access-new\",\"refresh_token\":\"refresh-"
           "new\","
           "\"access_token_expire_time\":\"" +
           std::to_string(access_expires) + "\",\"refresh_token_expire_time\":\"" +
           std::to_string(refresh_expires) + "\",\"open_id\":\"open_1\",\"sdk_id\":\"sdk1\"}}";
  }
};

TEST_F(AuthTest, AFreshSessionNeedsNoRenewal) {
  // Well clear of the 60 s renewal margin: the session's clock is the real one, and a second
  // may pass between signing in and the check.
  SignIn(90, 3600);
  EXPECT_TRUE(NewConfabAuth(app_).RefreshToken(app_.TCtx));
  // No request at all shows that the old session was judged good enough without asking the
  // gateway.
  EXPECT_TRUE(gateway_.requests.empty());
}

// The edge of the margin can be tested exactly here: a second that passes during the test only
// lowers the time left, and the session is still due.
TEST_F(AuthTest, ASessionWithSixtySecondsLeftIsRenewedAndStored) {
  SignIn(60, 3600);
  // The refresh expiry is one second later than the access expiry, so that mixing up the two
  // fields would fail the checks below.
  const std::int64_t expires = UnixNow() + 7200;
  gateway_.answers = {Reply(200, RefreshAnswer(expires, expires + 1))};
  ASSERT_TRUE(NewConfabAuth(app_).RefreshToken(app_.TCtx));

  ASSERT_EQ(gateway_.requests.size(), 1u);
  const auto& sent = gateway_.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://gateway.test/v2/oauth2/oauth/cli-refresh-token");
  // Compared as exact text, so the order of the keys counts as well.
  EXPECT_EQ(sent.body,
            "{\"device_id\":\"machine1\",\"open_id\":\"open_1\",\"refresh_token\":\"refresh-old\","
            "\"sdk_id\":\"sdk1\"}");
  EXPECT_EQ(gateway_.HeaderOf(0, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(gateway_.HeaderOf(0, "Accesstoken"), "") << "no token headers to the gateway";

  EXPECT_EQ(app_.UserConfig->AccessToken, "access-new");
  EXPECT_EQ(app_.UserConfig->Expires, expires);
  EXPECT_EQ(app_.UserConfig->RefreshTokenExpires, expires + 1);
  // Makes the next read come from the store, to show that the renewal was saved and not just put
  // into the context.
  config::ResetCache();
  EXPECT_EQ(config::GetUserConfig().value()->RefreshToken, "refresh-new");
  EXPECT_TRUE(std::filesystem::exists(Path("config/token.lock")));
}

TEST_F(AuthTest, RenewalJudgesTheSessionByTheContextsClock) {
  // By the real clock no renewal is due. The context's clock is set 7200 s ahead, which leaves the
  // access token about 0 s and the refresh token about 1800 s, so the session is due but can still
  // be renewed.
  SignIn(7200, 9000);
  const auto later = std::chrono::system_clock::now() + std::chrono::seconds(7200);
  // Captures the time by value, so this clock stands still during the call.
  app_.Clock = [later] { return later; };
  const std::int64_t expires = UnixNow() + 14400;
  gateway_.answers = {Reply(200, RefreshAnswer(expires, expires + 1))};
  ASSERT_TRUE(NewConfabAuth(app_).RefreshToken(app_.TCtx));
  EXPECT_EQ(gateway_.requests.size(), 1u);
  EXPECT_EQ(app_.UserConfig->Expires, expires);
}

TEST_F(AuthTest, ASessionRenewedByAnotherProcessIsTakenOver) {
  SignIn(7200, 9000);
  // A copy, because the context shares its session object with the one given to SaveUserConfig;
  // changing that object directly could alter more than the context's view.
  auto stale = std::make_shared<config::UserConfig>(*app_.UserConfig);
  // Ten seconds are inside the margin, so the context's session asks for renewal while the stored
  // one still has about 7200 s.
  stale->Expires = UnixNow() + 10;
  app_.UserConfig = stale;
  ASSERT_TRUE(NewConfabAuth(app_).RefreshToken(app_.TCtx));
  EXPECT_TRUE(gateway_.requests.empty());
  // The bound lies 200 s below the stored lifetime, so a slow run does not fail.
  EXPECT_GT(app_.UserConfig->Expires, UnixNow() + 7000);
}

TEST_F(AuthTest, AnExpiredRefreshTokenClearsTheSession) {
  // Both tokens are past their time, so there is nothing to offer the gateway, and the session
  // ends without a request.
  SignIn(-10, -1);
  auto result = NewConfabAuth(app_).RefreshToken(app_.TCtx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code(), 1006);
  EXPECT_EQ(result.error().Message(), "user identity expired, please use 'confab auth login'");
  EXPECT_TRUE(gateway_.requests.empty());
  EXPECT_FALSE(SessionStored());
}

// The end of an expired session removes only the session the command read: a sign-in that
// stored another session after the command read its own (as another user, or as the same user
// again) keeps it, and the command still fails with its own error.
TEST_F(AuthTest, AnExpiredSessionsEndLeavesASessionStoredMeanwhile) {
  // The second round uses the same user again: an equal OpenId must not be enough to take the
  // stored session for the expired one, as the tokens differ.
  for (const char* open_id : {"open_2", "open_1"}) {
    SCOPED_TRACE(open_id);
    SignIn(-10, -1);
    auto signed_in_again = std::make_shared<config::UserConfig>(*app_.UserConfig);
    signed_in_again->OpenId = open_id;
    signed_in_again->AccessToken = "access-new";
    signed_in_again->RefreshToken = "refresh-new";
    signed_in_again->RefreshTokenExpires = UnixNow() + 3600;
    // Saved without touching app_.UserConfig, so the context still holds the expired session, as a
    // command that had read it earlier would.
    ASSERT_TRUE(config::SaveUserConfig(signed_in_again));
    config::ResetCache();

    auto result = NewConfabAuth(app_).RefreshToken(app_.TCtx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Code(), 1006);
    config::ResetCache();
    auto stored = config::GetUserConfig();
    // Two checks: the read must succeed, and it must give a session, not a null pointer.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->OpenId, open_id);
    EXPECT_EQ((*stored)->RefreshToken, "refresh-new");
  }
}

// A stored session that the end cannot read is not known to be the one the command used: it
// stays, and the command fails with its own error.
TEST_F(AuthTest, AnExpiredSessionsEndLeavesAStoredSessionItCannotRead) {
  SignIn(-10, -1);
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // renewal starts.
  std::ofstream(Path("data/open_1.enc"), std::ios::binary | std::ios::trunc) << "not sealed";
  auto result = NewConfabAuth(app_).RefreshToken(app_.TCtx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code(), 1006);
  EXPECT_TRUE(SessionStored());
  // The unreadable file must also keep its bytes, not merely exist.
  EXPECT_EQ(platform::fs::ReadFile(Path("data/open_1.enc")).value_or(""), "not sealed");
}

// The end of a session waits for the token lock: while another process holds it, the session
// stays, and the command fails with its own error.
TEST_F(AuthTest, AnExpiredSessionIsEndedOnlyUnderTheTokenLock) {
  SignIn(-10, -1);
  // Holds the token lock until the end of the test, so the checks below also run while it is held.
  testing::LockHolder holder(config::GetTokenLockPath());
  auto [ctx, cancel] = app_.TCtx.WithCancel();
  // Cancelled before the call, so that the test need not wait for a lock that is not released. The
  // error must still be 1006 for the expired session, not one about the lock or the cancellation.
  cancel.Cancel();
  auto result = NewConfabAuth(app_).RefreshToken(ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code(), 1006);
  EXPECT_TRUE(SessionStored());
  EXPECT_TRUE(std::filesystem::exists(Path("data/open_1.enc")));
}

// The renewal works on the session stored when it holds the token lock: a sign-out that came
// first leaves nothing to renew, and a session that could not be stored afterwards is not
// renewed; in both cases the refresh token is not spent.
TEST_F(AuthTest, ARenewalCallsNothingWhenItsSessionIsGoneOrCouldNotBeStored) {
  SignIn(0, 3600);
  // Empties the store while the context keeps its session, as a sign-out in another process would.
  ASSERT_TRUE(config::ClearUserConfig());
  auto gone = NewConfabAuth(app_).RefreshToken(app_.TCtx);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Code(), 1004);
  // The context loses its session too, so the rest of the command cannot go on with tokens that
  // were signed out.
  EXPECT_EQ(app_.UserConfig, nullptr);
  EXPECT_FALSE(SessionStored());

  SignIn(0, 3600);
  const std::string lock = Path("data/open_1.enc.lock");
  std::filesystem::remove(lock);
  // A directory in the place of the lock file makes opening it fail, even for a user whom file
  // permissions would not stop.
  std::filesystem::create_directory(lock);
  auto unstorable = NewConfabAuth(app_).RefreshToken(app_.TCtx);
  ASSERT_FALSE(unstorable);
  EXPECT_EQ(unstorable.error().Code(), 1001);
  EXPECT_EQ(unstorable.error().Message(),
            "failed to save encrypted config: failed to open lock file: open " + lock +
                ": Is a directory");
  config::ResetCache();
  // The old refresh token is still stored, and since it was not sent, a later command can use it.
  EXPECT_EQ(config::GetUserConfig().value()->RefreshToken, "refresh-old");

  // The list was never cleared, so this covers both halves of the test.
  EXPECT_TRUE(gateway_.requests.empty());
}

// Only the gateway's own refusal spends the session: when no envelope came back, the refresh
// token may still be good, and the next command tries again.
TEST_F(AuthTest, ARenewalClearsTheSessionOnlyWhenTheGatewayRefusesIt) {
  using platform::http::ErrorKind;
  constexpr const char* kRefused =
      "refresh token failed, please use 'confab auth login', and try again";
  // The rows with code 2005 carry an envelope, which is the gateway's own decision, and clear the
  // session; code 0 without data counts as a refusal. The rows with 2000 and 2003 brought no
  // envelope and leave the session stored.
  const struct {
    const char* name;
    testing::Answer answer;
    std::int64_t code;
    const char* message;
    bool cleared;
  } cases[] = {
      {"code 0 without data", Reply(200, "{\"code\":0}"), 2005, kRefused, true},
      {"refused", Reply(200, "{\"code\":7,\"message\":\"revoked\"}"), 2005, kRefused, true},
      {"time-out", tl::unexpected(platform::http::Error{ErrorKind::kTimeout, "POST x: timed out"}),
       2000, "network error, please retry later", false},
      {"TLS failure",
       tl::unexpected(platform::http::Error{ErrorKind::kTransport, "POST x: handshake failed"}),
       2000, "network error, please retry later", false},
      {"no descriptor for a socket",
       tl::unexpected(platform::http::Error{ErrorKind::kLocalResource,
                                            "POST x: create socket: Too many open files"}),
       2000,
       "local resource error, please free system resources and retry: POST x: create socket: Too "
       "many open files",
       false},
      {"status 503", Reply(503, "busy"), 2000, "request failed, http status:503", false},
      {"status 500", Reply(500, ""), 2000, "request failed, http status:500", false},
      {"not an envelope", Reply(200, "<html>"), 2003, "response decode error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signs in anew in each round, because a round that clears the session leaves nothing for the
    // next. With 0 s left, the renewal is due at once.
    SignIn(0, 3600);
    gateway_.answers = {c.answer};
    auto result = NewConfabAuth(app_).RefreshToken(app_.TCtx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Code(), c.code);
    EXPECT_EQ(result.error().Message(), c.message);
    EXPECT_EQ(SessionStored(), !c.cleared);
    config::ResetCache();
    if (!c.cleared) {
      EXPECT_EQ(config::GetUserConfig().value()->RefreshToken, "refresh-old");
    }
  }
}

// Expiry times that do not read as decimal integers would store a session that expires at
// once; the answer is refused instead: a failed renewal, or a failed sign-in.
TEST_F(AuthTest, ExpiryTextsThatAreNotDecimalIntegersAreRefused) {
  // The rows cover a word, digits with a tail, an empty text and a plus sign. One bad time of the
  // two is enough, and the polling error quotes it.
  const struct {
    const char* access;
    const char* refresh;
    const char* poll_error;
  } cases[] = {
      {"soon", "12", "authorization failed, invalid token expiry time: \"soon\""},
      {"12", "12x", "authorization failed, invalid token expiry time: \"12x\""},
      {"", "12", "authorization failed, invalid token expiry time: \"\""},
      {"+12", "12", "authorization failed, invalid token expiry time: \"+12\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.poll_error);
    const std::string answer =
        std::string(
            "{\"code\":0,\"data\":{\"access_token\":\"a\",\"open_id\":\"open_1\","
            "\"access_token_expire_time\":\"") +
        c.access + "\",\"refresh_token_expire_time\":\"" + c.refresh + "\"}}";
    SignIn(0, 3600);
    // One scripted answer serves both calls below: the renewal and the polling receive the same
    // body.
    gateway_.answers = {Reply(200, answer)};
    auto renewed = NewConfabAuth(app_).RefreshToken(app_.TCtx);
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().Code(), 2005);
    EXPECT_EQ(renewed.error().Message(),
              "refresh token failed, please use 'confab auth login', and try again");
    // Bad expiry times count as a refused renewal, which clears the session. The polling below
    // therefore starts without a stored one, as a sign-in does.
    EXPECT_FALSE(SessionStored());

    // A short interval and a limit of 500 ms; the expected error is the one about the expiry time,
    // not the time-out.
    auto approved = NewConfabAuth(app_).PollingOauth2Result(app_.TCtx, "c",
                                                            {milliseconds(1), milliseconds(500)});
    ASSERT_FALSE(approved);
    EXPECT_EQ(approved.error().Code(), 3002);
    EXPECT_EQ(approved.error().Message(), c.poll_error);
  }
}

TEST_F(AuthTest, TheSignInAddressCarriesTheAuthorizationCode) {
  gateway_.answers = {Reply(200, "{\"code\":0,\"data\":{\"auth_code\":\"c0de\"}}")};
  auto address = NewConfabAuth(app_).GeneralOauth2Address(app_.TCtx);
  ASSERT_TRUE(address) << address.error().Message();
  // The pair holds the address to open and the code alone, which the caller needs for polling.
  EXPECT_EQ(address->first,
            "https://meetings.example.com/marketplace/velorameeting-cli-auth.html?code=c0de");
  EXPECT_EQ(address->second, "c0de");
  EXPECT_EQ(gateway_.requests[0].url, "https://gateway.test/v2/oauth2/oauth/cli-oauth-init");
  EXPECT_EQ(gateway_.requests[0].body, "{\"device_id\":\"machine1\"}");

  // Any answer with a code other than 0 would do; this one has neither data nor a message, and the
  // error is a fixed text.
  gateway_.answers = {Reply(200, "{\"code\":3}")};
  EXPECT_EQ(NewConfabAuth(app_).GeneralOauth2Address(app_.TCtx).error().Message(),
            "get auth_code failed, please try later");
}

TEST_F(AuthTest, PollingStopsAtTheFirstApproval) {
  // Empty data with code 0 means that the user has not approved yet, so polling goes on; the
  // second answer brings the tokens.
  gateway_.answers = {
      Reply(200, "{\"code\":0,\"data\":{}}"),
      Reply(200,
            "{\"code\":0,\"data\":{\"open_id\":\"open_1\",\"access_token\":\"a\","
            "\"access_token_expire_time\":\"1773295200\",\"refresh_token_expire_time\":\"-1\"}}")};
  auto tokens = NewConfabAuth(app_).PollingOauth2Result(app_.TCtx, "c0de",
                                                        {milliseconds(10), milliseconds(2000)});
  ASSERT_TRUE(tokens) << tokens.error().Message();
  EXPECT_EQ(tokens->OpenID, "open_1");
  auto session = SessionOf(*tokens);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Expires, 1773295200);
  // A negative time is a valid decimal integer and is passed on as it is, unlike the texts refused
  // in the test above.
  EXPECT_EQ(session->RefreshTokenExpires, -1);
  // One request for each scripted answer: none follows the approval.
  ASSERT_EQ(gateway_.requests.size(), 2u);
  EXPECT_EQ(gateway_.requests[0].body, "{\"auth_code\":\"c0de\",\"device_id\":\"machine1\"}");
}

TEST_F(AuthTest, PollingEndsOnARefusalTheTimeOutOrCancellation) {
  // A code other than 0 ends the polling, and the gateway's message becomes part of the error.
  gateway_.answers = {Reply(200, "{\"code\":9,\"message\":\"denied\"}")};
  auto refused = NewConfabAuth(app_).PollingOauth2Result(app_.TCtx, "c",
                                                         {milliseconds(10), milliseconds(2000)});
  EXPECT_EQ(refused.error().Message(), "authorization failed, denied");

  // Without this the request of the refused run would be counted in the check below.
  gateway_.requests.clear();
  gateway_.answers = {Reply(200, "{\"code\":0,\"data\":{}}")};
  auto timed_out =
      NewConfabAuth(app_).PollingOauth2Result(app_.TCtx, "c", {milliseconds(10), milliseconds(35)});
  EXPECT_EQ(timed_out.error().Message(),
            "authorization timeout, please try 'confab auth login' again");
  // With an interval of 10 ms and a limit of 35 ms, three requests fit at about 10, 20 and 30 ms;
  // the next would come at 40. A first request at 0 ms would make it four, so the wait comes
  // before the request.
  EXPECT_EQ(gateway_.requests.size(), 3u);

  auto [ctx, cancel] = app_.TCtx.WithCancel();
  cancel.Cancel();
  // The context is cancelled before the call and the interval and limit are left at their
  // defaults; cancellation has its own code.
  EXPECT_EQ(NewConfabAuth(app_).PollingOauth2Result(ctx, "c").error().Code(), 3001);
}

TEST_F(AuthTest, TheGatewayProxyJudgesMethodStatusAndBody) {
  gateway_.answers = {
      Reply(200, "{\"code\":0,\"nonce\":\"from body\",\"data\":null}", {{"Gw-Trace-Id", "gw-1"}})};
  core::thttp::Request request;
  request.ApiURI = "/v2/x";
  auto rsp = proxy::cgi_proxy::RequestProxy<AuthCodeData>(app_.TCtx, "GET", app_, request);
  ASSERT_TRUE(rsp);
  // The nonce is taken from the Gw-Trace-Id header, although the body has one of its own.
  EXPECT_EQ(rsp->Nonce, "gw-1");
  // A null "data" is not an error here; the caller must check Data before using it.
  EXPECT_FALSE(rsp->Data);

  // Each row has one thing wrong. PUT, for example, comes with a status 200 answer, so its error
  // can only be about the method.
  const struct {
    const char* name;
    std::string method;
    testing::Answer answer;
    std::int64_t code;
    std::string message;
  } cases[] = {
      {"method", "PUT", Reply(200, "{}"), 2002, "invalid normal api method"},
      {"status", "POST", Reply(502, "bad gateway"), 2000, "request failed, http status:502"},
      {"body", "POST", Reply(200, "not json"), 2003, "response decode error"},
      {"transport", "POST",
       tl::unexpected(platform::http::Error{platform::http::ErrorKind::kTransport, "refused"}),
       2000, "network error, please retry later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_.answers = {c.answer};
    auto failed = proxy::cgi_proxy::RequestProxy<AuthCodeData>(app_.TCtx, c.method, app_, request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Code(), c.code);
    EXPECT_EQ(failed.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace confab::internal::auth
