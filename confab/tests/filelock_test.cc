/*
 * Checks the lock file that keeps two holders from working at once. WithLock takes the lock, runs
 * the work and hands on its result; Acquire gives the lock to the caller, who keeps it for as long
 * as the returned value lives. A lock that is taken is tried again at each poll step until the
 * deadline passes or the context ends. LockHolder plays the other side by holding the same file.
 */
#include "confab/internal/core/filelock/filelock.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "confab/tests/lock_holder.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::core::filelock {
namespace {

using exception::Error;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::LockHolder;

using WithLockTest = platform::fs::TempFolderTest;

// Work that succeeds and notes that it ran.
Work NotingWork(bool& ran) {
  // Refers to the caller's flag, so the flag must outlive the work.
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
  // The work's own error comes back without a prefix. That this second call runs at all shows that
  // the first one let the lock go.
  auto failed = WithLock(Path("token.lock"), [&]() -> tl::expected<void, Error> {
    ++runs;
    return tl::unexpected(Error::New("work failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "work failed");
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(std::filesystem::exists(Path("token.lock"))) << "the lock file stays";
}

// The holder lets go after a while, by itself; the wait's deadline of a minute only catches a
// wait that never sees it go.
TEST_F(WithLockTest, WaitsInStepsForAHolderThatLetsGo) {
  LockHolder holder(Path("token.lock"), milliseconds(200));
  ASSERT_TRUE(holder.locked());
  bool holder_gone_when_run = false;
  auto result = WithLock(
      Path("token.lock"),
      [&]() -> tl::expected<void, Error> {
        // Noted inside the work, because after WithLock returns the holder would be gone in either
        // case.
        holder_gone_when_run = holder.ended();
        return {};
      },
      LockWait{milliseconds(60'000), milliseconds(20)});
  EXPECT_TRUE(result) << result.error().Message();
  EXPECT_TRUE(holder_gone_when_run) << "the work ran only once the holder had let go";
}

// The deadline is shown in the largest fitting unit: 300 ms as "300ms", 1500 ms as "1.5s".
TEST_F(WithLockTest, GivesUpAfterTheDeadlineWithoutRunningTheWork) {
  const struct {
    milliseconds deadline;
    std::string shown;
  } cases[] = {{milliseconds(300), "300ms"}, {milliseconds(1500), "1.5s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Made anew for each case and dropped at the end of the round, so the next holder finds the
    // lock free.
    LockHolder holder(Path("token.lock"));
    ASSERT_TRUE(holder.locked());
    const auto start = steady_clock::now();
    bool ran = false;
    auto result =
        WithLock(Path("token.lock"), NotingWork(ran), LockWait{c.deadline, milliseconds(50)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(),
              "file lock timeout (" + c.shown + "): " + Path("token.lock"));
    EXPECT_FALSE(ran);
    // Only a lower bound is checked, as a busy machine may take longer.
    EXPECT_GE(steady_clock::now() - start, c.deadline);
  }
}

// The lock is held all along and the wait's own deadline is far off: only the context ends it.
TEST_F(WithLockTest, TheWaitEndsWithTheContext) {
  LockHolder holder(Path("token.lock"));
  ASSERT_TRUE(holder.locked());
  // The 200 ms start here, not at the WithLock call.
  auto [bounded, release] = context::Context::Background().WithTimeout(milliseconds(200));
  auto [cancelled, cancel] = context::Context::Background().WithCancel();
  // Cancelled before the wait begins, so this case shows that a context already ended stops it
  // too.
  cancel.Cancel();
  const struct {
    const char* name;
    context::Context ctx;
    const char* error;
  } cases[] = {{"deadline", bounded, "deadline exceeded"},
               {"cancelled", cancelled, "operation cancelled"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    // The context's error comes back as it is, without the "file lock timeout" text, so the two
    // ways of giving up can be told apart.
    auto result = WithLock(c.ctx, Path("token.lock"), NotingWork(ran),
                           LockWait{std::chrono::hours(1), milliseconds(50)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Message(), c.error);
    EXPECT_FALSE(ran);
  }
  release.Cancel();
}

TEST_F(WithLockTest, TheDefaultWaitIsFiveSecondsInStepsOfFiftyMilliseconds) {
  EXPECT_EQ(LockWait{}.deadline, milliseconds(5000));
  EXPECT_EQ(LockWait{}.poll, milliseconds(50));
}

// The lock cannot be taken twice, even from within its own work: the inner call finds it held by
// the outer one. With a deadline of 0 it gives up at once, and its error passes through the outer
// call as the work's result. A longer deadline would just delay this, since the outer call cannot
// finish first.
TEST_F(WithLockTest, ASecondLockInTheSameProcessWaitsLikeAnotherProcess) {
  auto outer = WithLock(Path("token.lock"), [&]() -> tl::expected<void, Error> {
    return WithLock(
        Path("token.lock"), []() -> tl::expected<void, Error> { return {}; },
        LockWait{milliseconds(0), milliseconds(10)});
  });
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().Message(), "file lock timeout (0s): " + Path("token.lock"));
}

// The lock file is created when needed, but its folder is not.
TEST_F(WithLockTest, ALockFileInAMissingFolderFailsToOpen) {
  bool ran = false;
  auto result = WithLock(Path("absent/token.lock"), NotingWork(ran));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Message(), "failed to open lock file: open " +
                                          Path("absent/token.lock") +
                                          ": No such file or directory");
  EXPECT_TRUE(result.error().IsNotFound());
  // This detail marks a lock that could not be opened, as opposed to one that was busy.
  EXPECT_NE(result.error().FindDetail<LockNotOpened>(), nullptr);
  EXPECT_FALSE(ran);
}

// A lock taken for work that spans several calls lasts until its holder goes, and a lock that
// was only waited for says so by carrying no open failure.
TEST_F(WithLockTest, AnAcquiredLockIsHeldUntilItGoes) {
  // A zero deadline turns the wait into a single quick try.
  const auto quick = LockWait{milliseconds(0), milliseconds(10)};
  {
    auto held = Acquire(context::Context::Background(), Path("token.lock"));
    ASSERT_TRUE(held);
    // Tried while "held" is still in scope, so it has to fail. The end of the block lets the lock
    // go, and the same call then succeeds.
    auto waited = Acquire(context::Context::Background(), Path("token.lock"), quick);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().Message(), "file lock timeout (0s): " + Path("token.lock"));
    EXPECT_EQ(waited.error().FindDetail<LockNotOpened>(), nullptr);
  }
  EXPECT_TRUE(Acquire(context::Context::Background(), Path("token.lock"), quick));
}

}  // namespace
}  // namespace confab::internal::core::filelock
