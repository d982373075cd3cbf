// "auth logout": deletes the stored session locally, without any request.
#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"

namespace confab::cmd::auth {

struct LogoutOptions {
  internal::Confab* confab = nullptr;

  // Waits for the token lock (a refresh in flight stores its session before the sign-out), then
  // removes the temporary files of the program's naming that killed commands left, the stored
  // session (up to four attempts; every session file of the program's naming when
  // "config.json" names no stored session, as when it cannot be read, which it then says in a
  // line, with a line naming each file removed, before its success line) and an unusable
  // master key item, removing what it can. Fails with 1007 naming what was left, with the
  // lock's time-out (naming a sign-in in progress that holds the lock), or, when no session was
  // named and nothing was there to remove, with 1004 as commands that need a session do.
  tl::expected<void, internal::exception::Error> Run(platform::cli::Command& cmd,
                                                     const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newLogoutCmd(internal::Confab& confab);

}  // namespace confab::cmd::auth
