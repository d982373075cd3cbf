#include "confab/internal/core/filecheck/filecheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::core::filecheck {
namespace {

class ValidateBeforeReadTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::ofstream(Path("session.enc")) << "sealed";
  }
};

TEST_F(ValidateBeforeReadTest, PassesARegularFileOfTheCurrentUser) {
  EXPECT_TRUE(ValidateBeforeRead(Path("session.enc")));
}

TEST_F(ValidateBeforeReadTest, RefusesEveryOtherKindOfPath) {
  ASSERT_EQ(::symlink(Path("session.enc").c_str(), Path("link.enc").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("folder.enc").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("pipe.enc").c_str(), 0600), 0);
  for (const char* name : {"link.enc", "folder.enc", "pipe.enc"}) {
    SCOPED_TRACE(name);
    auto result = ValidateBeforeRead(Path(name));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(), "security check failed: " + Path(name) +
                                            " is not a regular file (possibly a symlink)");
  }
}

TEST_F(ValidateBeforeReadTest, AMissingFileGivesTheLookupFailureUnchanged) {
  auto result = ValidateBeforeRead(Path("absent.enc"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().IsNotFound());
  EXPECT_EQ(result.error().Message(),
            "lstat " + Path("absent.enc") + ": No such file or directory");
}

TEST_F(ValidateBeforeReadTest, RefusesAFileOfAnotherOwner) {
  constexpr uid_t kOther = 12345;
  if (::chown(Path("session.enc").c_str(), kOther, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "giving a file away needs privileges";
  }
  auto result = ValidateBeforeRead(Path("session.enc"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "security check failed: file " + Path("session.enc") +
                                          " owner (uid=12345) does not match current user (uid=" +
                                          std::to_string(::getuid()) + ")");
}

}  // namespace
}  // namespace confab::internal::core::filecheck
