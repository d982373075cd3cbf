// The command group "auth": sign in, sign out and show the sign-in state. Its commands print
// plain text lines, not envelopes, and have no API command name.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::auth {

// The group with its commands login, logout and status, in that order.
std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::auth
