// The fixture of platform/http's client tests: one HTTPS fake (FakeService, with the probe
// routes of tests/fakes) for a whole test suite, and before each case what an earlier case may
// have changed is put back: no proxy variables, no SSL_CERT_DIR, SSL_CERT_FILE naming the fake's
// CA, no recorded requests. A suite of its own derives from it:
//
//   class HttpRetryTest : public ClientFixture {};
//   TEST_F(HttpRetryTest, ...) { auto response = Send({.url = fake().Url("/status/503")}); }
//
// Threading: a case's threads may all send; the suite's set-up and tear-down run on gtest's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/http/tests/fake_service.h"

namespace platform::http {

class ClientFixture : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static const FakeService& fake() { return *fake_; }

  static tl::expected<Response, Error> Send(const Request& request);
  // The request as the fake's echo route saw it; null after a failure, which the case reports.
  static nlohmann::json Echoed(const Request& request);
  // The requests the fake recorded since the case began.
  static nlohmann::json Recorded();

  static std::vector<std::string> HeaderNames(const nlohmann::json& echoed);
  static std::vector<std::string> ValuesOf(const nlohmann::json& echoed, const std::string& name);

 private:
  static std::unique_ptr<FakeService> fake_;
  // Why the suite's fake did not start, or "".
  static std::string start_failure_;
};

}  // namespace platform::http
