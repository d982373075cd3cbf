// The token lock ("token.lock" in the configuration folder): a sign-in holds it for its whole
// run, a token refresh and a sign-out around their work, so that the stored session changes
// hands one at a time. A sign-in also holds "sign-in.lock" beside it, taken before the token lock
// and released after it, so that whenever a sign-in holds the token lock it holds that mark too,
// and a process that gives up waiting can tell the user that a sign-in in progress holds the
// token lock, not a refresh of a moment. Both locks end with their process.
//
// Threading: main thread only, like the package.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "confab/internal/config/config.h"
#include "confab/internal/context/context.h"
#include "confab/internal/core/filelock/filelock.h"
#include "confab/internal/exception/exception.h"

namespace confab::internal::config {

std::string GetSignInLockPath();

// Takes the token lock as filelock::Acquire does. When it gives up while a sign-in holds it, the
// error is "a sign-in in progress holds <token lock path>; finish it or stop it first" (with the
// time-out's detail); every other failure is Acquire's.
tl::expected<core::filelock::HeldLock, exception::Error> AcquireTokenLock(
    const context::Context& ctx, core::filelock::LockWait wait = {});

// A sign-in's locks; the token lock goes first, then the mark.
struct SignInLocks {
  core::filelock::HeldLock mark;
  core::filelock::HeldLock token;
};

// Takes the sign-in's mark and then the token lock. A wait on the mark that gives up says that a
// sign-in in progress holds the token lock, as AcquireTokenLock does; a wait on the token lock
// with the mark held gives up with Acquire's time-out, since no sign-in holds it then.
tl::expected<SignInLocks, exception::Error> AcquireSignInLocks(const context::Context& ctx,
                                                               core::filelock::LockWait wait = {});

// EndSessionIfStored under the token lock, which it takes for the check and the removal. When
// the lock cannot be had the session stays: its holder is a sign-in, a refresh or a sign-out,
// each of which leaves the stored session as it means it to be.
tl::expected<void, exception::ConfabError> EndSessionUnderTokenLock(const context::Context& ctx,
                                                                    const UserConfig& used);

}  // namespace confab::internal::config
