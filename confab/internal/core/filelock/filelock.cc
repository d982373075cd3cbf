#include "confab/internal/core/filelock/filelock.h"

#include "platform/fs/fs.h"

namespace confab::internal::core::filelock {
namespace {

using exception::Error;

// A wait as the time-out message shows it: "5s", "300ms", "1.5s", "2m0s".
std::string WaitText(std::chrono::milliseconds wait) {
  const long long total = wait.count();
  if (total > 0 && total < 1000) return std::to_string(total) + "ms";
  const long long minutes = total / 60000;
  const long long millis = total % 60000;
  std::string seconds = std::to_string(millis / 1000);
  if (millis % 1000 != 0) {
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

tl::expected<void, Error> WithLock(const context::Context& ctx, const std::string& path,
                                   const Work& work, LockWait wait) {
  auto file = platform::fs::LockFile::Open(path);
  if (!file) {
    return tl::unexpected(
        Error::Wrap("failed to open lock file: ", Error::FromLayer(file.error())));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait.deadline;
  while (!file->TryLockExclusive()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return tl::unexpected(Error::New(
          exception::Format("file lock timeout (%v): %s", WaitText(wait.deadline), path)));
    }
    if (auto ended = ctx.Sleep(wait.poll)) return tl::unexpected(*ended);
  }
  auto result = work();
  file->Unlock();
  return result;
}

}  // namespace confab::internal::core::filelock
