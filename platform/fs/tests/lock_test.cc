/*
 * Checks that a LockFile excludes other holders of the same path, both within one process and
 * across processes, and that opening one has no side effects through links. The tests open a path
 * twice, take the lock through one object and expect a try through the other to fail until the
 * first unlocks or closes. The remaining tests cover what may be opened at all and the errors
 * given otherwise.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

using LockTest = TempFolderTest;

TEST_F(LockTest, TwoOpenFilesOfOnePathExcludeEachOther) {
  auto first = LockFile::Open(Path("token.lock"));
  auto second = LockFile::Open(Path("token.lock"));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->TryLockExclusive());
  // The lock has to belong to the open file. Locks owned by the process, such as classic fcntl
  // record locks, would let this second try succeed.
  EXPECT_FALSE(second->TryLockExclusive());
  first->Unlock();
  EXPECT_TRUE(second->TryLockExclusive());
}

TEST_F(LockTest, ClosingReleasesTheLock) {
  auto second = LockFile::Open(Path("token.lock"));
  {
    auto first = LockFile::Open(Path("token.lock"));
    ASSERT_TRUE(first->TryLockExclusive());
    // The lock is released by the end of this scope, which destroys the first object without a
    // call to Unlock.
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
    // The child opens the path anew, because the object it inherited shares the parent's open file
    // and would not compete with it. Its exit status is 0 only if the open worked and the lock was
    // refused.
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

// An open of an existing lock file makes none where there is none, and locks one that is there.
TEST_F(LockTest, OpeningAnExistingLockFileCreatesNothing) {
  auto missing = LockFile::OpenExisting(Path("token.lock"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());
  EXPECT_FALSE(std::filesystem::exists(Path("token.lock")));
  auto held = LockFile::Open(Path("token.lock"));
  ASSERT_TRUE(held && held->TryLockExclusive());
  auto existing = LockFile::OpenExisting(Path("token.lock"));
  ASSERT_TRUE(existing);
  EXPECT_FALSE(existing->TryLockExclusive());
}

// A lock file is never reached through a link: a dangling one would otherwise create its
// target wherever it points. Nothing but a regular file is locked, and nothing waits to open.
TEST_F(LockTest, OnlyARegularFileItselfIsOpened) {
  HangGuard guard;
  ASSERT_EQ(::symlink(Path("elsewhere/target").c_str(), Path("dangling").c_str()), 0);
  // The folder exists so that an open following the dangling link could really create the target.
  // Without it, the last check would pass for the wrong reason.
  std::filesystem::create_directory(Path("elsewhere"));
  std::filesystem::create_directory(Path("folder"));
  ASSERT_EQ(::symlink(Path("regular").c_str(), Path("link").c_str()), 0);
  // This open creates the file that "link" already points to, so that link is no longer dangling
  // when the cases run.
  ASSERT_TRUE(LockFile::Open(Path("regular")));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"dangling", ": not a regular file"},
      {"link", ": not a regular file"},
      {"pipe", ": not a regular file"},
      {"folder", ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lock = LockFile::Open(Path(c.name));
    ASSERT_FALSE(lock);
    // A caller that treats not found as "no lock yet" must not get that answer for a dangling
    // link.
    EXPECT_FALSE(lock.error().IsNotFound());
    EXPECT_EQ(lock.error().message, "open " + Path(c.name) + c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere/target")));
}

}  // namespace
}  // namespace platform::fs
