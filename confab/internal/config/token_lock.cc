#include "confab/internal/config/token_lock.h"

#include "confab/internal/config/config.h"
#include "platform/fs/fs.h"

namespace confab::internal::config {
namespace {

using exception::Error;

// Whether a live sign-in holds its mark: the lock is held by an open file of another process.
bool SignInInProgress() {
  auto mark = platform::fs::LockFile::Open(GetSignInLockPath());
  return mark && !mark->TryLockExclusive();
}

}  // namespace

std::string GetSignInLockPath() { return GetConfigDir() + "/sign-in.lock"; }

tl::expected<core::filelock::HeldLock, Error> AcquireTokenLock(const context::Context& ctx,
                                                               core::filelock::LockWait wait) {
  auto held = core::filelock::Acquire(ctx, GetTokenLockPath(), wait);
  if (held || held.error().FindDetail<core::filelock::LockTimedOut>() == nullptr ||
      !SignInInProgress()) {
    return held;
  }
  return tl::unexpected(Error::WithDetail(
      exception::Format("a sign-in in progress holds %s; finish it or stop it first",
                        GetTokenLockPath()),
      core::filelock::LockTimedOut{}));
}

tl::expected<core::filelock::HeldLock, Error> MarkSignIn(const context::Context& ctx) {
  return core::filelock::Acquire(ctx, GetSignInLockPath());
}

}  // namespace confab::internal::config
