// Running a piece of work while holding an exclusive lock on a lock file, so that several
// processes of the program take turns (sign-in and token refresh, log rotation, each session
// file and cache entry).
//
// Threading: WithLock runs the work on the caller's thread. The lock is between open files: a
// second WithLock on the same path, from this process or another, waits like any other. The
// lock ends when the work returns, and also when the process dies.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"
#include "platform/fs/fs.h"

namespace confab::internal::core::filelock {

struct LockWait {
  // How long to keep trying before giving up with the time-out error.
  std::chrono::milliseconds deadline{5000};
  // The pause between two tries.
  std::chrono::milliseconds poll{50};
};

using Work = std::function<tl::expected<void, exception::Error>()>;

// The detail (Error::FindDetail) of a failure to open the lock file: no process can hold a
// lock on such a path either.
struct LockNotOpened {};

// The detail (Error::FindDetail) of the time-out: the lock stayed held elsewhere past the
// deadline.
struct LockTimedOut {};

// A lock file's lock, held until the object goes (then released and the file closed).
class HeldLock {
 public:
  explicit HeldLock(platform::fs::LockFile file) : file_(std::move(file)) {}
  HeldLock(HeldLock&&) = default;
  HeldLock& operator=(HeldLock&&) = default;
  ~HeldLock();

 private:
  platform::fs::LockFile file_;
};

// Opens the lock file at `path` as WithLock does and takes its lock, for work that spans more
// than one call; fails as WithLock fails, and gives up with the context's error when `ctx`
// ends while the lock is held elsewhere.
tl::expected<HeldLock, exception::Error> Acquire(const context::Context& ctx,
                                                 const std::string& path, LockWait wait = {});

// Acquire for a lock file that may be missing, which it never creates: nothing, without error,
// when there is none (no process has ever held it), else its lock as Acquire takes it.
tl::expected<std::optional<HeldLock>, exception::Error> AcquireExisting(const context::Context& ctx,
                                                                        const std::string& path,
                                                                        LockWait wait = {});

// Opens (creating it with mode 0600 when missing, never deleting it) the lock file at `path`,
// takes its lock, runs `work`, releases the lock and closes the file, and gives the work's
// result. Fails without running the work with "failed to open lock file: " and the cause, or
// with "file lock timeout (<deadline>): <path>" when the lock stayed held past the deadline.
tl::expected<void, exception::Error> WithLock(const std::string& path, const Work& work,
                                              LockWait wait = {});
// WithLock that also gives up, with the context's error and without running the work, when
// `ctx` ends while the lock is held elsewhere.
tl::expected<void, exception::Error> WithLock(const context::Context& ctx, const std::string& path,
                                              const Work& work, LockWait wait = {});

}  // namespace confab::internal::core::filelock
