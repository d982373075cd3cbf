#include "confab/cmd/auth/logout.h"

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/config/token_lock.h"
#include "confab/internal/core/filelock/filelock.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"
#include "confab/internal/utils/retry/retry.h"

namespace confab::cmd::auth {

using internal::exception::Error;
namespace config = internal::config;

tl::expected<void, Error> LogoutOptions::Run(platform::cli::Command& cmd,
                                             const platform::cli::Args&) {
  const internal::context::Context ctx = internal::cmdutil::CommandContext(cmd);
  // A refresh stores its session under the token lock: waiting for it makes the sign-out
  // final. A lock file that cannot be opened cannot be held by a refresh either.
  auto held = config::AcquireTokenLock(ctx);
  if (!held && !held.error().FindDetail<internal::core::filelock::LockNotOpened>()) {
    return tl::unexpected(held.error());
  }
  const config::ActiveSession active = config::ReadActiveSession();
  auto cleared = internal::utils::retry::Do(
      ctx,
      [&](const internal::context::Context&) -> tl::expected<void, Error> {
        auto attempt = config::ClearUserConfig(active);
        if (!attempt) return tl::unexpected(attempt.error());
        return {};
      },
      internal::utils::retry::DefaultOptions);
  confab->UserConfig = nullptr;
  std::string left = cleared ? "" : cleared.error().Message();
  const auto add_left = [&](const internal::exception::ConfabError& failure) {
    left += (left.empty() ? "" : "; ") + failure.Message();
  };
  // A session that a kill left in a temporary file would outlive the sign-out.
  if (auto swept = config::RemoveLeftTemporaries(); !swept) add_left(swept.error());
  if (auto key = config::RemoveUnusableMasterKey(); !key) add_left(key.error());
  if (!left.empty()) {
    internal::log::Errorf(ctx, "Logout failed: %v", left);
    return tl::unexpected(internal::exception::ErrLogoutFailed.With("logout failed: %s", left));
  }
  if (active.unreadable) {
    internal::output::PrintInfof(
        &cmd,
        "The configuration %s could not be read (%v): removed it and every session file in %s.",
        config::GetConfigPath(), *active.unreadable, internal::core::keychain::GetDataDir());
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
