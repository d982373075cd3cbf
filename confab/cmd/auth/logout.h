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

  // Clears the stored session (up to four attempts); fails with 1007 when every attempt failed.
  tl::expected<void, internal::exception::Error> Run(platform::cli::Command& cmd,
                                                     const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newLogoutCmd(internal::Confab& confab);

}  // namespace confab::cmd::auth
