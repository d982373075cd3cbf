// An application context for one test: the local folders of LocalStoreTest, both API clients over
// scripted transports, and a stored session.
//
// Threading: one test at a time; the session store is process-wide.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "confab/internal/confab.h"
#include "confab/tests/local_store_fixture.h"
#include "confab/tests/scripted_transport.h"
#include "platform/time/time.h"

namespace confab::testing {

inline std::int64_t UnixNow() { return platform::time::UnixSeconds(platform::time::SystemNow()); }

class AppTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    app_.TCtx =
        internal::context::Context::Background().WithTraceId("0123456789abcdef0123456789abcdef");
    app_.RestClient = Client("api.test", rest_);
    app_.CGIClient = Client("gateway.test", gateway_);
    app_.SystemInfo = std::make_shared<internal::common::SystemInfo>(
        internal::common::SystemInfo{"machine1", "macOS-14.5", "helper", "m1"});
    app_.CLIVersion = "v1.0.14";
    app_.CmdPath = "confab meeting get";
  }
  // Stores a session for "open_1" whose access token has `access_left` seconds left and whose
  // refresh token has `refresh_left`, and makes it the context's.
  void SignIn(std::int64_t access_left, std::int64_t refresh_left) {
    auto user = std::make_shared<internal::config::UserConfig>();
    user->SdkId = "sdk1";
    user->OpenId = "open_1";
    user->AccessToken = "access-old";
    user->RefreshToken = "refresh-old";
    user->Expires = UnixNow() + access_left;
    user->RefreshTokenExpires = UnixNow() + refresh_left;
    ASSERT_TRUE(internal::config::SaveUserConfig(user));
    app_.UserConfig = user;
  }
  bool SessionStored() const { return std::filesystem::exists(Path("config/config.json")); }

  static std::shared_ptr<const internal::core::thttp::Client> Client(const std::string& host,
                                                                     ScriptedTransport& transport) {
    namespace thttp = internal::core::thttp;
    return thttp::NewClient(
               host, {thttp::WithSerializer(internal::core::serializable::SharedJSONSerializer()),
                      thttp::WithClient(transport.AsTransport())})
        .value();
  }

  ScriptedTransport rest_;
  ScriptedTransport gateway_;
  internal::Confab app_;
};

}  // namespace confab::testing
