/*
 * Starts NewConfab under controlled settings and checks the context it hands back. SetUp picks a
 * nested config folder and clears variables that could change the result; a test then adds files
 * or variables and calls NewConfab. A missing or unreadable session and a bad agent record leave
 * start-up successful with empty values, while a bad service host or a config folder that cannot
 * be made ends it with code 1001.
 */
#include "confab/internal/confab.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "confab/internal/core/core.h"
#include "confab/tests/local_store_fixture.h"

namespace confab::internal {
namespace {

using testing::ScopedEnv;

class NewConfabTest : public testing::LocalStoreTest {
 protected:
  // The base set-up goes first because it configures a config folder of its own, which the nested
  // one here has to replace.
  void SetUp() override {
    LocalStoreTest::SetUp();
    env_.Set("CONFAB_CLI_CONFIG_DIR", Path("config/nested"));
    env_.Set("CONFAB_AGENT", std::nullopt);
    env_.Set("CONFAB_MODEL", std::nullopt);
    env_.Set("PATH", Path("no-tools"));
    for (const char* name :
         {"CONFAB_OPEN_ENDPOINT", "CONFAB_AUTH_ENDPOINT", "CONFAB_WEB_ENDPOINT"}) {
      env_.Set(name, std::nullopt);
    }
  }
};

TEST_F(NewConfabTest, BuildsTheContextWithoutASession) {
  auto app = NewConfab();
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_EQ((*app)->TCtx.TraceId().size(), 32u);
  EXPECT_NE((*app)->RestClient, nullptr);
  EXPECT_NE((*app)->CGIClient, nullptr);
  EXPECT_EQ((*app)->UserConfig, nullptr);
  EXPECT_EQ((*app)->SystemInfo->OS, "macOS");
  EXPECT_EQ((*app)->SystemInfo->MachineID.size(), 48u);
  EXPECT_TRUE((*app)->CLIVersion.empty());
  struct stat status {};
  for (const char* folder : {"config", "config/nested"}) {
    // A failed stat ends the test, as there is no mode to compare. The mask below drops the file
    // type and keeps all permission bits, so the parent folder too must be exactly 0700.
    ASSERT_EQ(::stat(Path(folder).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
  }
}

TEST_F(NewConfabTest, TakesTheAgentFromTheAgentRecordAndIgnoresABadOne) {
  std::filesystem::create_directories(Path("config/nested"));
  // The temporary stream closes at the end of the statement, so the text is in the file before
  // NewConfab reads it.
  std::ofstream(Path("config/nested/agent.json")) << "{\"agent\": \"helper\", \"model\": \"m1\"}";
  EXPECT_EQ(NewConfab().value()->SystemInfo->Agent, "helper");
  std::ofstream(Path("config/nested/agent.json")) << "not json";
  EXPECT_EQ(NewConfab().value()->SystemInfo->Agent, "");
}

TEST_F(NewConfabTest, AnUnreadableSessionCountsAsNoneAtStartUp) {
  std::filesystem::create_directories(Path("config/nested"));
  std::ofstream(Path("config/nested/config.json")) << "{\"active_open_id\": \"a.b\"}";
  auto app = NewConfab();
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_EQ((*app)->UserConfig, nullptr);
  // Asked for directly, the same file gives the error that start-up passed over, so start-up left
  // no cached "nobody signed in" behind.
  auto again = config::GetUserConfig();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Code(), 1002);
}

TEST_F(NewConfabTest, TheServiceHostsAreSettings) {
  const struct {
    const char* name;
    const char* variable;
    const char* value;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"host and port", "CONFAB_OPEN_ENDPOINT", "127.0.0.1:8443", nullptr},
      {"name", "CONFAB_AUTH_ENDPOINT", "gateway.example.org", nullptr},
      {"bracketed address", "CONFAB_WEB_ENDPOINT", "[::1]:443", nullptr},
      {"scheme", "CONFAB_OPEN_ENDPOINT", "https://api.example.org",
       "invalid CONFAB_OPEN_ENDPOINT \"https://api.example.org\": expected a host with an "
       "optional port, without scheme, path or white space (the protocol is always https)"},
      {"path", "CONFAB_AUTH_ENDPOINT", "gw.example.org/v2",
       "invalid CONFAB_AUTH_ENDPOINT \"gw.example.org/v2\": expected a host with an optional "
       "port, without scheme, path or white space (the protocol is always https)"},
      {"white space", "CONFAB_WEB_ENDPOINT", "web.example.org ",
       "invalid CONFAB_WEB_ENDPOINT \"web.example.org \": expected a host with an optional port, "
       "without scheme, path or white space (the protocol is always https)"},
      {"port out of range", "CONFAB_OPEN_ENDPOINT", "api.example.org:65536",
       "invalid CONFAB_OPEN_ENDPOINT \"api.example.org:65536\": expected a host with an optional "
       "port, without scheme, path or white space (the protocol is always https)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scope for each case, so that a rejected host is gone before the next case runs.
    ScopedEnv env;
    env.Set(c.variable, c.value);
    auto app = NewConfab();
    if (c.error == nullptr) {
      EXPECT_TRUE(app) << app.error().Message();
      continue;
    }
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().Code(), 1001);
    EXPECT_EQ(app.error().Message(), c.error);
  }
  // Nothing set in the loop remains, so the default host applies; the call after it shows that a
  // later change of the variable is seen.
  EXPECT_EQ(core::GetOpenEndpoint(), "api.meetings.example.com");
  ScopedEnv env;
  env.Set("CONFAB_OPEN_ENDPOINT", "127.0.0.1:9");
  EXPECT_EQ(core::GetOpenEndpoint(), "127.0.0.1:9");
}

TEST_F(NewConfabTest, AConfigFolderThatCannotBeMadeFailsWithCode1001) {
  // A regular file takes the parent's name, so the message gives config/nested as the folder
  // wanted and config as the step that failed.
  std::ofstream(Path("config")) << "a file";
  auto app = NewConfab();
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().Code(), 1001);
  EXPECT_EQ(app.error().Message(), "initial config dir:" + Path("config/nested") +
                                       " failed, reason:mkdir " + Path("config") +
                                       ": Not a directory");
}

}  // namespace
}  // namespace confab::internal
