// The bounds of a transfer that stops moving: a stalled answer, a service that never answers,
// and a connection whose TLS handshake never completes; and a slow answer that keeps moving.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "platform/http/tests/trusted_fake.h"

namespace platform::http {
namespace {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

// A socket on 127.0.0.1 that listens and never accepts: the system completes the TCP
// connection, nothing ever answers the TLS greeting.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() { close(fd_); }

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

using TransferBoundsTest = TrustedFakeTest;

TEST_F(TransferBoundsTest, TransferWithoutProgressFailsAsTimeout) {
  for (const char* answer : {"/stall-in-body", "/silent"}) {
    SCOPED_TRACE(answer);
    const std::string url = fake_.Url(answer);
    auto response = Client::Shared().Send(
        {.method = "POST", .url = url, .body = "{}", .timeout = 20'000ms, .stall_timeout = 1s});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::kTimeout);
    EXPECT_EQ(response.error().message,
              "POST " + url + ": transfer stalled: no byte moved for 1 s");
  }
}

// Each answer or request takes longer than its bound, yet never stands still for long: a byte
// of body every quarter of a second against 3 s; the status line and headers a byte every
// 0.25 s against 1 s, for 9.5 s; a request body that the service reads 64 KiB every 0.1 s, so
// that the request waits on it for seconds. No gap comes near the bound, even when other
// programs keep the fake off its processor for a while.
TEST_F(TransferBoundsTest, SlowTransferThatKeepsMovingIsNotCut) {
  const std::string large_body(std::size_t{4} << 20, 'x');
  const struct {
    Request request;
    const char* body;
  } cases[] = {
      {{.url = fake_.Url("/trickle"), .stall_timeout = 3s}, "0123456789abcdef"},
      {{.url = fake_.Url("/trickle-head"), .stall_timeout = 1s}, R"({"a":1})"},
      {{.method = "POST",
        .url = fake_.Url("/slow-reader"),
        .body = large_body,
        .stall_timeout = 1s},
       R"({"a":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.url);
    auto response = Client::Shared().Send(c.request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST_F(TransferBoundsTest, HandshakeThatNeverCompletesIsBoundedByTheConnectTimeOut) {
  SilentListener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port()) + "/x";
  auto response =
      Client::Shared().Send({.url = url, .timeout = 20'000ms, .connect_timeout = 300ms});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kTimeout);
  EXPECT_EQ(response.error().message.rfind("GET " + url + ": ", 0), 0u) << response.error().message;
}

TEST_F(TransferBoundsTest, NegativeOrZeroBoundsAreRefused) {
  const std::string url = fake_.Url("/unframed-whole");
  const struct {
    Request request;
    const char* detail;
  } cases[] = {
      {{.url = url, .stall_timeout = -1s}, "negative time-out"},
      {{.url = url, .connect_timeout = 0ms}, "connect time-out not positive"},
  };
  for (const auto& c : cases) {
    auto response = Client::Shared().Send(c.request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::kInvalidRequest);
    EXPECT_EQ(response.error().message, "GET " + url + ": " + c.detail);
  }
}

}  // namespace
}  // namespace platform::http
