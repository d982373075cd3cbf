/*
 * Checks how the machine ID, the agent and model names and the system version are gathered. The
 * fixture points the configuration folder and the program search path into a temporary folder and
 * clears the agent variables, so results depend only on what a test puts there. Tests then compare
 * what GetSystemInfo returns with the ID file, the environment or a fake version tool.
 */
#include "confab/internal/common/common.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "confab/tests/scoped_env.h"
#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::common {
namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool LooksLikeMachineID(const std::string& id) {
  return id.size() == 48 && id.find_first_not_of(kAlphabet) == std::string::npos;
}

class SystemInfoTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    env_.Set("CONFAB_CLI_CONFIG_DIR", Path("config"));
    env_.Set("CONFAB_AGENT", std::nullopt);
    env_.Set("CONFAB_MODEL", std::nullopt);
    // The search path holds this one folder, so the machine's own sw_vers is not found and a test
    // without a fake sees no tool at all.
    env_.Set("PATH", Path("bin"));
    std::filesystem::create_directories(Path("bin"));
  }
  void WriteMachineIDFile(const std::string& text) {
    std::filesystem::create_directories(Path("config"));
    std::ofstream(Path("config/.machine_id"), std::ios::binary) << text;
  }
  std::string MachineIDFile() { return platform::fs::ReadFile(Path("config/.machine_id")).value(); }
  // Puts a program "sw_vers" on the search path that runs `script` with /bin/sh.
  void FakeSwVers(const std::string& script) {
    const std::string path = Path("bin/sw_vers");
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. The shell is named by its full path because the search path no longer
    // leads to it.
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }

  // Restores the values from before the test when the fixture is destroyed, even for names that a
  // test sets repeatedly, since only the first old value is saved.
  testing::ScopedEnv env_;
};

TEST_F(SystemInfoTest, TheFirstRunMakesTheMachineIDAndLaterRunsReadIt) {
  const std::string id = GetSystemInfo(std::nullopt, AgentFromEnvironment())->MachineID;
  EXPECT_TRUE(LooksLikeMachineID(id)) << id;
  EXPECT_EQ(MachineIDFile(), id);
  struct stat status {};
  ASSERT_EQ(::stat(Path("config/.machine_id").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(GetSystemInfo(std::nullopt, AgentFromEnvironment())->MachineID, id);
}

TEST_F(SystemInfoTest, TheStoredIDIsReadWithoutSurroundingWhiteSpace) {
  // The second text is wrapped in a no-break space and an ideographic space, so trimming must know
  // Unicode white space. The file itself keeps its original bytes.
  for (const std::string stored : {"  abc123\n", "\u00a0abc123\u3000\n"}) {
    SCOPED_TRACE(stored);
    WriteMachineIDFile(stored);
    EXPECT_EQ(GetSystemInfo(std::nullopt, AgentFromEnvironment())->MachineID, "abc123");
    EXPECT_EQ(MachineIDFile(), stored);
  }
}

TEST_F(SystemInfoTest, AFileOfWhiteSpaceStaysAndEveryRunMakesAFreshID) {
  WriteMachineIDFile(" \n");
  const std::string first = GetSystemInfo(std::nullopt, AgentFromEnvironment())->MachineID;
  const std::string second = GetSystemInfo(std::nullopt, AgentFromEnvironment())->MachineID;
  EXPECT_TRUE(LooksLikeMachineID(first));
  EXPECT_NE(first, second);
  EXPECT_EQ(MachineIDFile(), " \n");
}

TEST_F(SystemInfoTest, AgentAndModelComeFromTheEnvironmentElseTheAgentRecord) {
  // Agent and model are chosen separately, and an empty variable counts as unset: in the first
  // case the agent comes from the environment but the model from the record.
  const struct {
    const char* name;
    std::optional<std::string> agent_env, model_env;
    std::optional<config::AgentConfig> record;
    std::string agent, model;
  } cases[] = {
      {"environment over record", "env-agent", "", config::AgentConfig{"file-agent", "file-model"},
       "env-agent", "file-model"},
      {"record only", std::nullopt, std::nullopt, config::AgentConfig{"a", "m"}, "a", "m"},
      {"neither", std::nullopt, std::nullopt, std::nullopt, "", ""},
      {"environment only", "x", "y", std::nullopt, "x", "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("CONFAB_AGENT", c.agent_env);
    env_.Set("CONFAB_MODEL", c.model_env);
    auto info = GetSystemInfo(c.record, AgentFromEnvironment());
    EXPECT_EQ(info->Agent, c.agent);
    EXPECT_EQ(info->Model, c.model);
  }
}

TEST_F(SystemInfoTest, TheSystemVersionComesFromSwVers) {
  const struct {
    const char* name;
    std::optional<std::string> script;
    std::string os;
  } cases[] = {
      {"version", "[ \"$1\" = -productVersion ] && echo ' 14.5'", "macOS-14.5"},
      {"failing tool", "exit 1", "macOS"},
      {"no tool", std::nullopt, "macOS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's script, without which the last case would still find a tool.
    // Removing a missing file is no error.
    std::filesystem::remove(Path("bin/sw_vers"));
    if (c.script) FakeSwVers(*c.script);
    EXPECT_EQ(GetSystemInfo(std::nullopt, AgentFromEnvironment())->OS, c.os);
  }
}

TEST(NewMachineID, UsesOnlyTheAlphabet) {
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(LooksLikeMachineID(NewMachineID()));
}

}  // namespace
}  // namespace confab::internal::common
