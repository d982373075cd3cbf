#include "confab/cmd/auth/logout.h"

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/core/filelock/filelock.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"
#include "confab/internal/utils/retry/retry.h"

namespace confab::cmd::auth {

using internal::exception::Error;

tl::expected<void, Error> LogoutOptions::Run(platform::cli::Command& cmd,
                                             const platform::cli::Args&) {
  const internal::context::Context ctx = internal::cmdutil::CommandContext(cmd);
  // A refresh stores its session under the token lock: waiting for it makes the sign-out
  // final. A lock file that cannot be opened cannot be held by a refresh either.
  auto held = internal::core::filelock::Acquire(ctx, internal::config::GetTokenLockPath());
  if (!held && !held.error().FindDetail<internal::core::filelock::LockNotOpened>()) {
    return tl::unexpected(held.error());
  }
  const std::optional<std::string> active = internal::config::ActiveOpenId();
  auto cleared = internal::utils::retry::Do(
      ctx,
      [&](const internal::context::Context&) -> tl::expected<void, Error> {
        auto attempt = internal::config::ClearUserConfig(active);
        if (!attempt) return tl::unexpected(attempt.error());
        return {};
      },
      internal::utils::retry::DefaultOptions);
  confab->UserConfig = nullptr;
  std::string left = cleared ? "" : cleared.error().Message();
  if (auto key = internal::config::RemoveUnusableMasterKey(); !key) {
    left += (left.empty() ? "" : "; ") + key.error().Message();
  }
  if (!left.empty()) {
    internal::log::Errorf(ctx, "Logout failed: %v", left);
    return tl::unexpected(internal::exception::ErrLogoutFailed.With("logout failed: %s", left));
  }
  internal::output::PrintInfof(&cmd, "Logout success, welcome to use it again.");
  return {};
}

std::unique_ptr<platform::cli::Command> newLogoutCmd(internal::Confab& confab) {
  auto cmd = internal::cmdutil::NewOptionsCmd<LogoutOptions>(
      confab, {"logout", "logout from confab", "Logout and clear local authentication credentials"},
      &LogoutOptions::Run);
  internal::cmdutil::InjectClearsSessionAnnotation(*cmd);
  return cmd;
}

}  // namespace confab::cmd::auth
