#include "confab/cmd/auth/logout.h"

#include <algorithm>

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
  config::ResetCache();
  auto stored = config::GetUserConfig();
  const bool nobody_signed_in = stored && !*stored;
  const bool key_unusable = config::MasterKeyUnusable();
  config::SignOut done;
  std::vector<std::string> left;
  // A session that a kill left in a temporary file, or in a session file that "config.json" does
  // not name, would outlive the sign-out.
  if (auto swept = config::RemoveLeftTemporaries(done.removed); !swept) {
    left.push_back(swept.error().Message());
  }
  // A failure of this removal is met again, and named, by the clear's attempts.
  const bool every_session_removed =
      nobody_signed_in && config::RemoveEverySession(done).has_value();
  // With nothing to remove, the answer of every command that needs a session. A "config.json"
  // that names a session whose file is gone (a sign-out killed between its removals) is still
  // removed.
  if (every_session_removed && !active.open_id && left.empty() && done.removed.empty() &&
      done.sessions.empty() && done.left.empty() && !key_unusable) {
    return tl::unexpected(internal::exception::ErrUserConfigEmpty);
  }
  auto cleared = internal::utils::retry::Do(
      ctx,
      [&](const internal::context::Context&) -> tl::expected<void, Error> {
        auto attempt = config::ClearUserConfig(active, done);
        if (!attempt) return tl::unexpected(attempt.error());
        return {};
      },
      internal::utils::retry::DefaultOptions);
  confab->UserConfig = nullptr;
  if (!cleared) left.insert(left.begin(), cleared.error().Message());
  if (auto key = config::RemoveUnusableMasterKey(); !key) left.push_back(key.error().Message());
  if (!left.empty()) {
    const std::string text = internal::exception::JoinFailures(left);
    internal::log::Errorf(ctx, "Logout failed: %v", text);
    return tl::unexpected(internal::exception::ErrLogoutFailed.With("logout failed: %s", text));
  }
  if (active.unreadable) {
    internal::output::PrintInfof(&cmd, "The configuration %s could not be read (%v): removed it.",
                                 config::GetConfigPath(), *active.unreadable);
  }
  // A session named is ended as always, and its left temporaries with it; each other session
  // file that went is named (without a session named, each temporary too), and each entry at a
  // session file's name that stays.
  std::vector<std::string> named = done.sessions;
  if (!done.named_session) named.insert(named.end(), done.removed.begin(), done.removed.end());
  std::sort(named.begin(), named.end());
  for (const std::string& path : named) {
    internal::output::PrintInfof(&cmd, "Removed %s.", path);
  }
  std::sort(done.left.begin(), done.left.end());
  for (const std::string& path : done.left) {
    internal::output::PrintInfof(&cmd, "Left %s: not a regular file or a link.", path);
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
