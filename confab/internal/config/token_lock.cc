/*
 * Takes the file locks that keep sign-in, refresh and sign-out apart, and turns a time-out into an
 * error that says who is in the way. AcquireTokenLock waits on the token lock first and probes the
 * sign-in mark only after a time-out. AcquireSignInLocks takes the mark before the token lock;
 * that order is what lets the probe tell a sign-in from a short holder.
 */
#include "confab/internal/config/token_lock.h"

#include "confab/internal/config/config.h"
#include "platform/fs/fs.h"

namespace confab::internal::config {
namespace {

using exception::Error;

// Whether a live sign-in holds its mark: the lock is held by an open file of another process.
bool SignInInProgress() {
  // A mark that cannot be opened counts as no sign-in, so the caller then gets the plain time-out.
  auto mark = platform::fs::LockFile::Open(GetSignInLockPath());
  return mark && !mark->TryLockExclusive();
}

bool TimedOut(const Error& error) {
  return error.FindDetail<core::filelock::LockTimedOut>() != nullptr;
}

// Carries the LockTimedOut detail again, so that TimedOut still recognises the reworded error.
Error SignInHoldsTheTokenLock() {
  return Error::WithDetail(
      exception::Format("a sign-in in progress holds %s; finish it or stop it first",
                        GetTokenLockPath()),
      core::filelock::LockTimedOut{});
}

}  // namespace

std::string GetSignInLockPath() { return GetConfigDir() + "/sign-in.lock"; }

tl::expected<core::filelock::HeldLock, Error> AcquireTokenLock(const context::Context& ctx,
                                                               core::filelock::LockWait wait) {
  auto held = core::filelock::Acquire(ctx, GetTokenLockPath(), wait);
  if (held || !TimedOut(held.error()) || !SignInInProgress()) return held;
  return tl::unexpected(SignInHoldsTheTokenLock());
}

tl::expected<SignInLocks, Error> AcquireSignInLocks(const context::Context& ctx,
                                                    core::filelock::LockWait wait) {
  auto mark = core::filelock::Acquire(ctx, GetSignInLockPath(), wait);
  if (!mark) {
    if (TimedOut(mark.error())) return tl::unexpected(SignInHoldsTheTokenLock());
    return tl::unexpected(mark.error());
  }
  auto token = core::filelock::Acquire(ctx, GetTokenLockPath(), wait);
  if (!token) return tl::unexpected(token.error());
  return SignInLocks{std::move(*mark), std::move(*token)};
}

tl::expected<void, exception::ConfabError> EndSessionUnderTokenLock(const context::Context& ctx,
                                                                    const UserConfig& used) {
  auto held = AcquireTokenLock(ctx);
  // Success here also covers a lock that was not obtained, so it does not prove that the session
  // has ended.
  if (!held) return {};
  return EndSessionIfStored(used);
}

}  // namespace confab::internal::config
