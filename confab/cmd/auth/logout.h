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
  // clears the stored session (up to four attempts; every session file when "config.json"
  // cannot be read, which it then says in a line before its success line), the temporary files
  // that killed commands left, and an unusable master key item, removing what it can; fails
  // with 1007 naming what was left, or with the lock's time-out (naming a sign-in in progress
  // that holds the lock).
  tl::expected<void, internal::exception::Error> Run(platform::cli::Command& cmd,
                                                     const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newLogoutCmd(internal::Confab& confab);

}  // namespace confab::cmd::auth
