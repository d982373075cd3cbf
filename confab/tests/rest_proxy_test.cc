/*
 * Drives RequestProxy against a REST fake and checks what it sends, when it tries again and which
 * error it returns. Tests put answers into rest_.answers, make a Call and count the requests
 * taken. The timeout statuses 408 and 504 and transport errors are tried again, up to four
 * attempts in all; the other failures tested here end the call at once. A rejected token also
 * removes the stored session, unless another process has renewed it meanwhile.
 */
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"

#include <string>

#include <gtest/gtest.h>

#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"
#include "confab/internal/config/config.h"
#include "confab/tests/app_fixture.h"

namespace confab::internal::proxy::rest_proxy {
namespace {

using testing::Reply;

class RestProxyTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SignIn(3600, 7200);
    // The placeholder in braces is filled from PathParams, so the request goes to /v1/meetings/m1.
    request_.ApiURI = "/v1/meetings/{meeting_id}";
    request_.PathParams.Set("meeting_id", "m1");
  }
  tl::expected<ProxyRsp, exception::Error> Call(const context::Context& ctx) {
    return RequestProxy(ctx, "GET", app_, request_);
  }

  core::thttp::Request request_;
};

TEST_F(RestProxyTest, RetriesA504AndSendsTheIdentityAndTokenHeaders) {
  rest_.answers = {Reply(504, ""), Reply(200, "{\"b\":1}", {{"X-VL-Trace", "t-9"}})};
  // The two readings enclose the call, so the timestamp of each attempt must lie between them,
  // however slow the machine.
  const std::int64_t before = testing::UnixNow();
  auto rsp = Call(cmdutil::apicmdctx::Inject(app_.TCtx, "meeting_get_by_id"));
  const std::int64_t after = testing::UnixNow();
  ASSERT_TRUE(rsp) << rsp.error().Message();
  EXPECT_EQ(rsp->Message, "success");
  EXPECT_EQ(rsp->Data, "{\"b\":1}");
  EXPECT_EQ(rsp->TraceId, "t-9");
  ASSERT_EQ(rest_.requests.size(), 2u);
  EXPECT_EQ(rest_.requests[1].url, "https://api.test/v1/meetings/m1");
  const struct {
    const char* name;
    std::string value;
  } headers[] = {
      {"Confab-Unique-Id", "open_1*machine1"},
      {"Confab-Device-Info", "macOS-14.5;helper;m1"},
      {"Confab-Open-Source", "CLI"},
      {"Confab-Cli-Ver", "v1.0.14"},
      {"Confab-Trace", "confab meeting get;0123456789abcdef0123456789abcdef"},
      {"Confab-Cli-Name", "meeting_get_by_id"},
      {"Accesstoken", "access-old"},
      {"Openid", "open_1"},
      {"Content-Type", "application/json; charset=utf-8"},
  };
  // Index 1 is the repeated request, which shows that a new attempt carries the full set of
  // headers and not just the first one.
  for (const auto& h : headers) {
    SCOPED_TRACE(h.name);
    EXPECT_EQ(rest_.HeaderOf(1, h.name), h.value);
  }
  for (std::size_t attempt = 0; attempt < 2; ++attempt) {
    const std::string nonce = rest_.HeaderOf(attempt, "X-Vl-Nonce");
    ASSERT_EQ(nonce.size(), 6u);
    // Six characters and at least 100000: the nonce is a number up to 999999 with no leading zero.
    EXPECT_GE(std::stoi(nonce), 100000);
    const std::int64_t timestamp = std::stoll(rest_.HeaderOf(attempt, "X-Vl-Timestamp"));
    EXPECT_GE(timestamp, before);
    EXPECT_LE(timestamp, after);
  }
}

TEST_F(RestProxyTest, TheTimestampComesFromTheContextsClock) {
  // A fixed time makes an exact comparison possible, where the test above can only check a range.
  app_.Clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  };
  ASSERT_TRUE(Call(app_.TCtx));
  EXPECT_EQ(rest_.HeaderOf(0, "X-Vl-Timestamp"), "1700000000");
}

TEST_F(RestProxyTest, NoApiCommandNameSendsNoNameHeader) {
  ASSERT_TRUE(Call(app_.TCtx));
  for (const auto& header : rest_.requests[0].headers) EXPECT_NE(header.name, "Confab-Cli-Name");
}

TEST_F(RestProxyTest, FourTransportFailuresGiveTheNetworkError) {
  // The fake gives its last answer again for later requests, so one 408 serves the first attempt
  // and its three repeats.
  rest_.answers = {Reply(408, "")};
  auto rsp = Call(app_.TCtx);
  ASSERT_FALSE(rsp);
  EXPECT_EQ(rsp.error().Message(), "network error, please retry later");
  EXPECT_TRUE(exception::Is(rsp.error(), exception::ErrNetwork));
  EXPECT_EQ(rest_.requests.size(), 4u);
}

// An answer over the size bound would be as large again; a failure of the transport is worth
// another attempt.
TEST_F(RestProxyTest, AnAnswerOverTheSizeBoundIsNotAskedForAgain) {
  const struct {
    platform::http::ErrorKind kind;
    std::size_t attempts;
  } cases[] = {
      {platform::http::ErrorKind::kTooLarge, 1},
      {platform::http::ErrorKind::kTransport, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    rest_.requests.clear();
    rest_.answers = {tl::unexpected(platform::http::Error{c.kind, "GET https://api.test: x"})};
    auto rsp = Call(app_.TCtx);
    ASSERT_FALSE(rsp);
    // Both kinds give the same message and error, so only the count of requests tells them apart.
    EXPECT_EQ(rsp.error().Message(), "network error, please retry later");
    EXPECT_TRUE(exception::Is(rsp.error(), exception::ErrNetwork));
    EXPECT_EQ(rest_.requests.size(), c.attempts);
  }
}

// A socket this machine could not make for want of its own resources is not made again soon:
// one attempt, and the cause in the message.
TEST_F(RestProxyTest, ALocalResourceFailureIsFinalAndNamesItsCause) {
  rest_.answers = {tl::unexpected(
      platform::http::Error{platform::http::ErrorKind::kLocalResource,
                            "GET https://api.test/v1/x: create socket: Too many open files"})};
  auto rsp = Call(app_.TCtx);
  ASSERT_FALSE(rsp);
  EXPECT_EQ(rsp.error().Message(),
            "local resource error, please free system resources and retry: GET "
            "https://api.test/v1/x: create socket: Too many open files");
  ASSERT_TRUE(exception::AsConfabError(rsp.error()));
  EXPECT_EQ(exception::AsConfabError(rsp.error())->Code(), exception::ErrNetwork.Code());
  // The code equals that of a network error; the attached detail lets a caller tell the two apart
  // without reading the message.
  EXPECT_NE(rsp.error().FindDetail<LocalResourceFailure>(), nullptr);
  EXPECT_EQ(rest_.requests.size(), 1u);
}

TEST_F(RestProxyTest, OtherStatusesAreFinal) {
  const struct {
    const char* name;
    testing::Answer answer;
    std::int64_t code;
    std::string message;
    bool session_kept;
  } cases[] = {
      {"rejected token",
       Reply(401, "{\"error_info\":{\"error_code\":1,\"new_error_code\":200190303}}"), 2004,
       "your token has been expired, please use 'confab auth login', and try again", false},
      {"other business error",
       Reply(400, "{\"error_info\":{\"new_error_code\":5}}", {{"X-VL-Trace", "t-1"}}), 2008,
       "request failed, http status:400, business err: {\"error_info\":{\"new_error_code\":5}}, "
       "trace:t-1",
       true},
      {"body not JSON", Reply(500, "<html>%d</html>"), 2008,
       "request failed, http status:500, business err: <html>%d</html>, trace:", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rejected token case removes the session, so each case signs in again.
    SignIn(3600, 7200);
    rest_.requests.clear();
    // The 200 waits behind the tested answer: if the status were tried again, the call would
    // succeed and the check below fail.
    rest_.answers = {c.answer, Reply(200, "{}")};
    auto rsp = Call(app_.TCtx);
    ASSERT_FALSE(rsp);
    EXPECT_EQ(rsp.error().Code(), c.code);
    EXPECT_EQ(rsp.error().Message(), c.message);
    EXPECT_EQ(rest_.requests.size(), 1u);
    EXPECT_EQ(SessionStored(), c.session_kept);
  }
}

// Another process renewed the session while the command's request, with the old access token,
// was under way: the refusal of that token leaves the renewed session.
TEST_F(RestProxyTest, ARefusedOldTokenLeavesTheSessionAnotherProcessRenewed) {
  // A copy, so that app_.UserConfig keeps the old token the command works with, while the store
  // gets the new one.
  auto renewed = std::make_shared<config::UserConfig>(*app_.UserConfig);
  renewed->AccessToken = "access-new";
  renewed->RefreshToken = "refresh-new";
  ASSERT_TRUE(config::SaveUserConfig(renewed));
  // Empties this process's session cache after the save, so that the call meets the renewed
  // session in the store, as after a write by another process.
  config::ResetCache();
  rest_.answers = {Reply(401, "{\"error_info\":{\"new_error_code\":200190303}}")};
  auto rsp = Call(app_.TCtx);
  ASSERT_FALSE(rsp);
  EXPECT_EQ(rsp.error().Code(), 2004);
  EXPECT_EQ(app_.UserConfig->AccessToken, "access-old");
  // Past the cache once more: the check is on what is stored, not on what this process remembers.
  config::ResetCache();
  auto stored = config::GetUserConfig();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->AccessToken, "access-new");
}

TEST_F(RestProxyTest, AnAnswerThatIsNotJSONIsStillASuccess) {
  rest_.answers = {Reply(200, "plain text")};
  EXPECT_EQ(Call(app_.TCtx).value().Data, "plain text");
}

TEST_F(RestProxyTest, AFailedRenewalSendsNothing) {
  // Replaces the session of SetUp by one that cannot be renewed; the call ends before the fake
  // sees a request.
  SignIn(-5, -1);
  auto rsp = Call(app_.TCtx);
  ASSERT_FALSE(rsp);
  EXPECT_EQ(rsp.error().Code(), 1006);
  EXPECT_TRUE(rest_.requests.empty());
}

}  // namespace
}  // namespace confab::internal::proxy::rest_proxy
