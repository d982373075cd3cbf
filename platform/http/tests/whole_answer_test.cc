// Answers cut short by a hostile service: each is a transport failure, never a shorter answer.

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "platform/http/tests/trusted_fake.h"

namespace platform::http {
namespace {

using std::chrono_literals::operator""ms;

using WholeAnswerTest = TrustedFakeTest;

TEST_F(WholeAnswerTest, CutAnswersFailAsTransport) {
  const struct {
    const char* answer;
    // The failure's text after the method and address; "" when it is the HTTP library's own.
    const char* detail;
  } cases[] = {
      {"status-line-only", "answer cut off before the end of its headers"},
      {"headers-unfinished", "answer cut off before the end of its headers"},
      {"short-length", ""},
      {"short-chunked", ""},
      {"unframed-cut", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string url = fake_.Url(std::string("/") + c.answer);
    auto response = Client::Shared().Send({.url = url, .timeout = 10'000ms});
    ASSERT_FALSE(response.has_value()) << response->status << " " << response->body;
    EXPECT_EQ(response.error().kind, ErrorKind::kTransport);
    const std::string prefix = "GET " + url + ": ";
    EXPECT_EQ(response.error().message.rfind(prefix, 0), 0u) << response.error().message;
    if (*c.detail != '\0') {
      EXPECT_EQ(response.error().message, prefix + c.detail);
    }
  }
}

// Without a length or chunking, the TLS closing alert before the close tells the end apart
// from a cut.
TEST_F(WholeAnswerTest, AnswerEndedByTheClosingAlertIsWhole) {
  auto response = Client::Shared().Send({.url = fake_.Url("/unframed-whole"), .timeout = 10'000ms});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"a":1})");
}

}  // namespace
}  // namespace platform::http
