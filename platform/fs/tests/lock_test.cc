#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

using LockTest = TempFolderTest;

TEST_F(LockTest, TwoOpenFilesOfOnePathExcludeEachOther) {
  auto first = LockFile::Open(Path("token.lock"));
  auto second = LockFile::Open(Path("token.lock"));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->TryLockExclusive());
  EXPECT_FALSE(second->TryLockExclusive());
  first->Unlock();
  EXPECT_TRUE(second->TryLockExclusive());
}

TEST_F(LockTest, ClosingReleasesTheLock) {
  auto second = LockFile::Open(Path("token.lock"));
  {
    auto first = LockFile::Open(Path("token.lock"));
    ASSERT_TRUE(first->TryLockExclusive());
    EXPECT_FALSE(second->TryLockExclusive());
  }
  EXPECT_TRUE(second->TryLockExclusive());
}

TEST_F(LockTest, AnotherProcessSeesTheLockHeld) {
  auto held = LockFile::Open(Path("token.lock"));
  ASSERT_TRUE(held->TryLockExclusive());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto mine = LockFile::Open(Path("token.lock"));
    ::_exit(mine && !mine->TryLockExclusive() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(LockTest, OpenFailsInAMissingFolderAsNotFound) {
  auto lock = LockFile::Open(Path("absent/token.lock"));
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().IsNotFound());
  EXPECT_EQ(lock.error().message,
            "open " + Path("absent/token.lock") + ": No such file or directory");
}

}  // namespace
}  // namespace platform::fs
