#include "confab/internal/confab.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "confab/tests/local_store_fixture.h"

namespace confab::internal {
namespace {

class NewConfabTest : public testing::LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    env_.Set("CONFAB_CLI_CONFIG_DIR", Path("config/nested"));
    env_.Set("CONFAB_AGENT", std::nullopt);
    env_.Set("CONFAB_MODEL", std::nullopt);
    env_.Set("PATH", Path("no-tools"));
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
    ASSERT_EQ(::stat(Path(folder).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
  }
}

TEST_F(NewConfabTest, TakesTheAgentFromTheAgentRecordAndIgnoresABadOne) {
  std::filesystem::create_directories(Path("config/nested"));
  std::ofstream(Path("config/nested/agent.json")) << "{\"agent\": \"helper\", \"model\": \"m1\"}";
  EXPECT_EQ(NewConfab().value()->SystemInfo->Agent, "helper");
  std::ofstream(Path("config/nested/agent.json")) << "not json";
  EXPECT_EQ(NewConfab().value()->SystemInfo->Agent, "");
}

TEST_F(NewConfabTest, AnUnreadableSessionEndsStartUp) {
  std::filesystem::create_directories(Path("config/nested"));
  std::ofstream(Path("config/nested/config.json")) << "{\"active_open_id\": \"a.b\"}";
  auto app = NewConfab();
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().Code(), 1002);
  EXPECT_EQ(app.error().Message(),
            "invalid OpenId in app metadata: invalid OpenId format (only letters, digits, "
            "underscores allowed): \"a.b\"");
}

TEST_F(NewConfabTest, AConfigFolderThatCannotBeMadeFailsWithCode1001) {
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
