// The token lock ("token.lock" in the configuration folder): a sign-in holds it for its whole
// run, a token refresh and a sign-out around their work, so that the stored session changes
// hands one at a time. A sign-in also holds "sign-in.lock" beside it while it runs, taken once it
// holds the token lock, so that a process that gives up waiting can tell the user that a sign-in
// in progress holds the token lock, not a refresh of a moment. Both locks end with their process.
//
// Threading: main thread only, like the package.
#pragma once

#include <string>

#include <tl/expected.hpp>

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

// For a sign-in that holds the token lock: marks it as a sign-in's until the lock goes. Fails
// as Acquire fails on "sign-in.lock".
tl::expected<core::filelock::HeldLock, exception::Error> MarkSignIn(const context::Context& ctx);

}  // namespace confab::internal::config
