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
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"

namespace confab::internal::core::filelock {

struct LockWait {
  // How long to keep trying before giving up with the time-out error.
  std::chrono::milliseconds deadline{5000};
  // The pause between two tries.
  std::chrono::milliseconds poll{50};
};

using Work = std::function<tl::expected<void, exception::Error>()>;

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
