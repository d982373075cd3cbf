// Where a request's body may go when the answer is a redirect: on within its own origin, and to
// no other host, port or scheme; requests without a body follow as ever.

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/http/tests/trusted_fake.h"

namespace platform::http {
namespace {

using std::chrono_literals::operator""ms;

constexpr const char* kRedirects[] = {"301", "302", "303", "307", "308"};

class BodyRedirectTest : public TrustedFakeTest {
 protected:
  // A request to the fake that answers `status` with `location`.
  Request RedirectedTo(const std::string& status, const std::string& location,
                       std::string method = "POST", std::string body = "secret") const {
    return {.method = std::move(method),
            .url = fake_.Url("/redirect-to?status=" + status + "&location=" + location),
            .body = std::move(body),
            .timeout = 10'000ms};
  }

  // The paths of every request the fake has had.
  std::vector<std::string> RecordedPaths() {
    auto response = Client::Shared().Send({.url = fake_.Url("/__requests")});
    EXPECT_TRUE(response.has_value()) << response.error().message;
    std::vector<std::string> paths;
    if (!response) return paths;
    for (const auto& request : nlohmann::json::parse(response->body)) {
      paths.push_back(request["path"]);
    }
    return paths;
  }
};

TEST_F(BodyRedirectTest, RedirectToAnotherOriginIsTheAnswer) {
  const std::string port = std::to_string(fake_.port());
  const struct {
    const char* name;
    std::string location;
  } cases[] = {
      {"other host", "https://localhost:" + port + "/landing"},
      {"other port", "https://127.0.0.1:1/landing"},
      {"other scheme", "http://127.0.0.1:" + port + "/landing"},
  };
  for (const char* status : kRedirects) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(status) + " " + c.name);
      auto response = Client::Shared().Send(RedirectedTo(status, c.location));
      ASSERT_TRUE(response.has_value()) << response.error().message;
      EXPECT_EQ(response->status, std::stoi(status));
      EXPECT_EQ(response->HeaderValue("Location"), c.location);
    }
  }
  for (const std::string& path : RecordedPaths()) EXPECT_NE(path, "/landing");
}

TEST_F(BodyRedirectTest, RedirectWithinTheOriginIsFollowedWithTheBody) {
  for (const char* status : {"307", "308"}) {
    for (const std::string& location : {std::string("/echo"), fake_.Url("/echo")}) {
      SCOPED_TRACE(std::string(status) + " " + location);
      auto response = Client::Shared().Send(RedirectedTo(status, location));
      ASSERT_TRUE(response.has_value()) << response.error().message;
      ASSERT_EQ(response->status, 200);
      const auto echoed = nlohmann::json::parse(response->body);
      EXPECT_EQ(echoed["method"], "POST");
      EXPECT_EQ(echoed["path"], "/echo");
      EXPECT_EQ(echoed["body"], "secret");
    }
  }
}

// Neither a request without a body nor a POST with an empty one has a body to give away.
TEST_F(BodyRedirectTest, RequestWithoutBodyFollowsToAnotherOrigin) {
  const std::string landing = "https://localhost:" + std::to_string(fake_.port()) + "/landing";
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto response = Client::Shared().Send(RedirectedTo("307", landing, method, ""));
    ASSERT_TRUE(response.has_value()) << response.error().message;
    ASSERT_EQ(response->status, 200);
    const auto echoed = nlohmann::json::parse(response->body);
    EXPECT_EQ(echoed["method"], method);
    EXPECT_EQ(echoed["path"], "/landing");
  }
}

}  // namespace
}  // namespace platform::http
