/*
 * Keeps one fake per suite in static members and resets the environment and the fake's record
 * before each case. The helpers send through the shared client and turn the fake's JSON answers
 * into values a case can compare.
 */
#include "platform/http/tests/client_fixture.h"

#include <cstdlib>

namespace platform::http {
namespace {

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

}  // namespace

std::unique_ptr<FakeService> ClientFixture::fake_;
std::string ClientFixture::start_failure_;

void ClientFixture::SetUpTestSuite() {
  fake_ = std::make_unique<FakeService>();
  start_failure_ = fake_->Start();
}

void ClientFixture::TearDownTestSuite() { fake_.reset(); }

void ClientFixture::SetUp() {
  // A failed start is kept as text and reported here by each case, before anything uses the fake's
  // address.
  ASSERT_EQ(start_failure_, "");
  for (const char* name : kProxyVariables) unsetenv(name);
  unsetenv("SSL_CERT_DIR");
  setenv("SSL_CERT_FILE", fake_->ca_file().c_str(), 1);
  // Sent only after the variables are reset, since a proxy or certificate setting left by an
  // earlier case would affect this request too.
  auto forgotten = Send({.method = "DELETE", .url = fake_->Url("/__requests")});
  ASSERT_TRUE(forgotten.has_value()) << forgotten.error().message;
  ASSERT_EQ(forgotten->status, 204);
}

tl::expected<Response, Error> ClientFixture::Send(const Request& request) {
  return Client::Shared().Send(request);
}

nlohmann::json ClientFixture::Echoed(const Request& request) {
  auto response = Send(request);
  EXPECT_TRUE(response.has_value()) << response.error().message;
  // EXPECT does not leave the function, so the missing answer must be caught before it is read.
  if (!response) return nullptr;
  EXPECT_EQ(response->status, 200);
  return nlohmann::json::parse(response->body);
}

nlohmann::json ClientFixture::Recorded() {
  auto response = Send({.url = fake_->Url("/__requests")});
  EXPECT_TRUE(response.has_value()) << response.error().message;
  return response ? nlohmann::json::parse(response->body) : nullptr;
}

std::vector<std::string> ClientFixture::HeaderNames(const nlohmann::json& echoed) {
  std::vector<std::string> names;
  for (const auto& header : echoed["headers"]) names.push_back(header[0]);
  return names;
}

std::vector<std::string> ClientFixture::ValuesOf(const nlohmann::json& echoed,
                                                 const std::string& name) {
  std::vector<std::string> values;
  for (const auto& header : echoed["headers"]) {
    // Names are compared exactly here, unlike in HeaderValue.
    if (header[0] == name) values.push_back(header[1]);
  }
  return values;
}

}  // namespace platform::http
