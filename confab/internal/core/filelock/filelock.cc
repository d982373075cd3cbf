/*
 * Takes an exclusive file lock by polling and ties its release to an object's lifetime. Acquire
 * and AcquireExisting differ in how they open the file, then share TakeLock's loop; WithLock keeps
 * the resulting HeldLock on its stack while the work runs.
 */
#include "confab/internal/core/filelock/filelock.h"

namespace confab::internal::core::filelock {
namespace {

using exception::Error;

// A wait as the time-out message shows it: "5s", "300ms", "1.5s", "2m0s".
std::string WaitText(std::chrono::milliseconds wait) {
  const long long total = wait.count();
  // Zero is left to the code below, which gives "0s".
  if (total > 0 && total < 1000) return std::to_string(total) + "ms";
  const long long minutes = total / 60000;
  const long long millis = total % 60000;
  std::string seconds = std::to_string(millis / 1000);
  if (millis % 1000 != 0) {
    // Adding 1000 keeps leading zeros: for 1050 ms, 1000 + 50 gives "1050", cut to "050", then
    // trimmed to "05", so the text is "1.05s".
    std::string fraction = std::to_string(1000 + millis % 1000).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    seconds += "." + fraction;
  }
  return (minutes > 0 ? std::to_string(minutes) + "m" : "") + seconds + "s";
}

}  // namespace

tl::expected<void, Error> WithLock(const std::string& path, const Work& work, LockWait wait) {
  return WithLock(context::Context::Background(), path, work, wait);
}

HeldLock::~HeldLock() { file_.Unlock(); }

namespace {

Error OpenFailure(const platform::fs::Error& error) {
  const Error cause = Error::FromLayer(error);
  return Error::WithDetail("failed to open lock file: " + cause.Message(), LockNotOpened{}, cause);
}

// Takes the lock of the open `file`, trying until the wait's deadline.
tl::expected<HeldLock, Error> TakeLock(const context::Context& ctx, platform::fs::LockFile file,
                                       const std::string& path, LockWait wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait.deadline;
  // The lock is tried before the clock or the context is looked at, so a free lock is taken even
  // with a zero deadline or an ended context. The time-out can come about one pause late, as the
  // clock is read only between tries.
  while (!file.TryLockExclusive()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return tl::unexpected(Error::WithDetail(
          exception::Format("file lock timeout (%v): %s", WaitText(wait.deadline), path),
          LockTimedOut{}));
    }
    if (auto ended = ctx.Sleep(wait.poll)) return tl::unexpected(*ended);
  }
  return HeldLock(std::move(file));
}

}  // namespace

tl::expected<HeldLock, Error> Acquire(const context::Context& ctx, const std::string& path,
                                      LockWait wait) {
  auto file = platform::fs::LockFile::Open(path);
  if (!file) return tl::unexpected(OpenFailure(file.error()));
  return TakeLock(ctx, std::move(*file), path, wait);
}

tl::expected<std::optional<HeldLock>, Error> AcquireExisting(const context::Context& ctx,
                                                             const std::string& path,
                                                             LockWait wait) {
  auto file = platform::fs::LockFile::OpenExisting(path);
  if (!file) {
    // Must come before OpenFailure, which would turn a missing file into an error.
    if (file.error().IsNotFound()) return std::nullopt;
    return tl::unexpected(OpenFailure(file.error()));
  }
  auto held = TakeLock(ctx, std::move(*file), path, wait);
  if (!held) return tl::unexpected(held.error());
  return std::optional<HeldLock>(std::move(*held));
}

tl::expected<void, Error> WithLock(const context::Context& ctx, const std::string& path,
                                   const Work& work, LockWait wait) {
  auto held = Acquire(ctx, path, wait);
  if (!held) return tl::unexpected(held.error());
  // `held` is destroyed after the result is made, so the lock covers the whole work, even if it
  // fails.
  return work();
}

}  // namespace confab::internal::core::filelock
