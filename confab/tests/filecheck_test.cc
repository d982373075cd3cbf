/*
 * Checks the reading of a file that must be a regular one owned by the current user.
 * ValidateAndRead gives the content, or an error whose "reading" mark is false when the path was
 * turned down before any reading. The tests start from one good file and then swap the kind of
 * path, its presence or its owner.
 */
#include "confab/internal/core/filecheck/filecheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::core::filecheck {
namespace {

class ValidateAndReadTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::ofstream(Path("session.enc")) << "sealed";
  }
};

TEST_F(ValidateAndReadTest, ReadsARegularFileOfTheCurrentUser) {
  EXPECT_EQ(ValidateAndRead(Path("session.enc")).value(), "sealed");
}

// A named pipe would block a plain open and a link would be read through: both are refused at
// once, before anything is read.
TEST_F(ValidateAndReadTest, RefusesEveryOtherKindOfPath) {
  // Guards against a hang, should the pipe be opened in a way that waits for a writer.
  platform::fs::HangGuard guard;
  // The link points to the good file, so following it would succeed and go unnoticed.
  ASSERT_EQ(::symlink(Path("session.enc").c_str(), Path("link.enc").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("folder.enc").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("pipe.enc").c_str(), 0600), 0);
  for (const char* name : {"link.enc", "folder.enc", "pipe.enc"}) {
    SCOPED_TRACE(name);
    auto result = ValidateAndRead(Path(name));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().reading);
    EXPECT_EQ(result.error().error.Message(), "security check failed: " + Path(name) +
                                                  " is not a regular file (possibly a symlink)");
  }
}

// A missing file keeps its own message, without the "security check failed" prefix, and its
// not-found mark, so a caller can tell absence from refusal.
TEST_F(ValidateAndReadTest, AMissingFileGivesTheLookupFailureUnchanged) {
  auto result = ValidateAndRead(Path("absent.enc"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().reading);
  EXPECT_TRUE(result.error().error.IsNotFound());
  EXPECT_EQ(result.error().error.Message(),
            "open " + Path("absent.enc") + ": No such file or directory");
}

TEST_F(ValidateAndReadTest, RefusesAFileOfAnotherOwner) {
  constexpr uid_t kOther = 12345;
  // A group of -1 leaves the group as it is. Without the privilege to change owners the case
  // cannot be set up, so the test is skipped rather than failed.
  if (::chown(Path("session.enc").c_str(), kOther, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "giving a file away needs privileges";
  }
  auto result = ValidateAndRead(Path("session.enc"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().reading);
  EXPECT_EQ(result.error().error.Message(),
            "security check failed: file " + Path("session.enc") +
                " owner (uid=12345) does not match current user (uid=" +
                std::to_string(::getuid()) + ")");
}

}  // namespace
}  // namespace confab::internal::core::filecheck
