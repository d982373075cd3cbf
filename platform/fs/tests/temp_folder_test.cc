#include "platform/fs/tests/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform::fs {
namespace {

TEST(TempFolder, IsRemovedWithWhatItHolds) {
  std::string path;
  {
    const TempFolder folder;
    path = folder.path();
    std::filesystem::create_directories(folder.Path("a/b"));
    std::ofstream(folder.Path("a/b/file")) << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A death test's child runs the test again from its start, so it makes the fixture's folder
// anew, and ends at its statement without removing it: what it made goes with the parent's
// folders, not into the system's temporary folder. For the length of the test, the system's
// temporary folder is this test's own, so that whatever lands there shows.
using TempFolderDeathTest = TempFolderTest;

TEST_F(TempFolderDeathTest, AChildThatEndsEarlyLeavesNothingInTheTemporaryFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<std::string> saved;
  if (const char* value = std::getenv("TMPDIR")) saved = value;
  ::setenv("TMPDIR", folder_.c_str(), 1);
  EXPECT_EXIT(
      {
        const TempFolder made_in_the_child;
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace platform::fs
