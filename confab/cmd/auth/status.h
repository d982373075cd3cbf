// "auth status": the stored session's state, and the user's name while the session can still
// be renewed.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"
#include "platform/json/fields.h"

namespace confab::cmd::auth {

// The part of the "get-user-info" answer that status reads.
struct UserInfoData {
  std::string UserName;
};

template <class Visitor>
void Fields(UserInfoData& data, Visitor& field) {
  field("user_name", data.UserName);
}

struct StatusOptions {
  internal::Confab* confab = nullptr;

  // Prints the session's open id, the user's name when it can be had, and each token's expiry.
  // Fails (1002) only when the stored session cannot be read.
  tl::expected<void, internal::exception::Error> Run(platform::cli::Command& cmd,
                                                     const platform::cli::Args& args);
  // The user's name from the service (the access token is renewed first when it runs out).
  tl::expected<UserInfoData, internal::exception::Error> getUserInfo(
      const internal::context::Context& ctx);
};

std::unique_ptr<platform::cli::Command> newStatusCmd(internal::Confab& confab);

// A remaining time as "<d>d <h>h <m>m", "<h>h <m>m" or "<m>m"; seconds are never shown.
std::string formatDuration(std::chrono::seconds left);

}  // namespace confab::cmd::auth
