// "auth login": the device sign-in through the authorization gateway, run under the token lock
// shared with every other process of the program; the new session and the agent record are
// stored.
#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"

namespace confab::cmd::auth {

struct LoginOptions {
  internal::Confab* confab = nullptr;
  // Only print the sign-in address; start no browser.
  bool NoBrowser = false;

  // Refuses (1005) while a stored session's refresh token is still valid, and fails at once
  // with the save's error when a session could not be stored (no home for the keychain, a
  // folder that takes no file, a folder where "config.json" or the session file of the user
  // signed in last is to be renamed); otherwise prints the sign-in address, opens it unless
  // NoBrowser, waits for the approval and stores the session. A store that fails every attempt
  // fails with 3002 naming the last attempt's cause, after removing the session file it wrote.
  // Runs under the token lock, marked as a sign-in's (config/token_lock.h).
  tl::expected<void, internal::exception::Error> Run(platform::cli::Command& cmd,
                                                     const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newLoginCmd(internal::Confab& confab);

}  // namespace confab::cmd::auth
