#include "confab/internal/core/filelock/filelock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::core::filelock {
namespace {

using exception::Error;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A child process that takes the lock on `path`, tells the parent, holds it for `hold` and
// exits, which releases it. Destruction ends it early.
class LockHolder {
 public:
  LockHolder(const std::string& path, milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      auto file = platform::fs::LockFile::Open(path);
      if (!file || !file->TryLockExclusive()) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      ::usleep(static_cast<useconds_t>(hold.count() * 1000));
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

using WithLockTest = platform::fs::TempFolderTest;

// Work that succeeds and notes that it ran.
Work NotingWork(bool& ran) {
  return [&ran]() -> tl::expected<void, Error> {
    ran = true;
    return {};
  };
}

TEST_F(WithLockTest, RunsTheWorkAndGivesItsResult) {
  int runs = 0;
  EXPECT_TRUE(WithLock(Path("token.lock"), [&]() -> tl::expected<void, Error> {
    ++runs;
    return {};
  }));
  auto failed = WithLock(Path("token.lock"), [&]() -> tl::expected<void, Error> {
    ++runs;
    return tl::unexpected(Error::New("work failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "work failed");
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(std::filesystem::exists(Path("token.lock"))) << "the lock file stays";
}

TEST_F(WithLockTest, WaitsInStepsForAHolderThatLetsGo) {
  LockHolder holder(Path("token.lock"), milliseconds(200));
  ASSERT_TRUE(holder.locked());
  const auto start = steady_clock::now();
  bool ran = false;
  auto result =
      WithLock(Path("token.lock"), NotingWork(ran), LockWait{milliseconds(3000), milliseconds(20)});
  EXPECT_TRUE(result) << result.error().Message();
  EXPECT_TRUE(ran);
  EXPECT_GE(steady_clock::now() - start, milliseconds(100));
}

TEST_F(WithLockTest, GivesUpAfterTheDeadlineWithoutRunningTheWork) {
  const struct {
    milliseconds deadline;
    std::string shown;
  } cases[] = {{milliseconds(300), "300ms"}, {milliseconds(1500), "1.5s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    LockHolder holder(Path("token.lock"), c.deadline + milliseconds(1000));
    ASSERT_TRUE(holder.locked());
    const auto start = steady_clock::now();
    bool ran = false;
    auto result =
        WithLock(Path("token.lock"), NotingWork(ran), LockWait{c.deadline, milliseconds(50)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(),
              "file lock timeout (" + c.shown + "): " + Path("token.lock"));
    EXPECT_FALSE(ran);
    EXPECT_GE(steady_clock::now() - start, c.deadline);
  }
}

TEST_F(WithLockTest, TheDefaultWaitIsFiveSecondsInStepsOfFiftyMilliseconds) {
  EXPECT_EQ(LockWait{}.deadline, milliseconds(5000));
  EXPECT_EQ(LockWait{}.poll, milliseconds(50));
}

TEST_F(WithLockTest, ASecondLockInTheSameProcessWaitsLikeAnotherProcess) {
  auto outer = WithLock(Path("token.lock"), [&]() -> tl::expected<void, Error> {
    return WithLock(
        Path("token.lock"), []() -> tl::expected<void, Error> { return {}; },
        LockWait{milliseconds(0), milliseconds(10)});
  });
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().Message(), "file lock timeout (0s): " + Path("token.lock"));
}

TEST_F(WithLockTest, ALockFileInAMissingFolderFailsToOpen) {
  bool ran = false;
  auto result = WithLock(Path("absent/token.lock"), NotingWork(ran));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "failed to open lock file: open " +
                                          Path("absent/token.lock") +
                                          ": No such file or directory");
  EXPECT_TRUE(result.error().IsNotFound());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace confab::internal::core::filelock
