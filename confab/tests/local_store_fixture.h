// A test with the program's local folders in a fresh temporary folder: the configuration folder
// "config" and the data folder "data" under it, the process's shared home folder, and an empty
// session cache before and after.
//
// Threading: one test at a time; the environment and the session cache are process-wide.
#pragma once

#include "confab/internal/config/config.h"
#include "confab/tests/scoped_env.h"
#include "confab/tests/shared_home.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::testing {

class LocalStoreTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    env_.Set("HOME", SharedHome::Path());
    env_.Set("XDG_DATA_HOME", std::nullopt);
    env_.Set("CONFAB_CLI_CONFIG_DIR", Path("config"));
    env_.Set("CONFAB_CLI_DATA_DIR", Path("data"));
    internal::config::ResetCache();
  }
  void TearDown() override {
    internal::config::ResetCache();
    TempFolderTest::TearDown();
  }

  ScopedEnv env_;
};

}  // namespace confab::testing
