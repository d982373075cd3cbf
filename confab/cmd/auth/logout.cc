#include "confab/cmd/auth/logout.h"

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"
#include "confab/internal/utils/retry/retry.h"

namespace confab::cmd::auth {

using internal::exception::Error;

tl::expected<void, Error> LogoutOptions::Run(platform::cli::Command& cmd,
                                             const platform::cli::Args&) {
  const internal::context::Context ctx = internal::cmdutil::CommandContext(cmd);
  auto cleared = internal::utils::retry::Do(
      ctx,
      [](const internal::context::Context&) -> tl::expected<void, Error> {
        auto attempt = internal::config::ClearUserConfig();
        if (!attempt) return tl::unexpected(attempt.error());
        return {};
      },
      internal::utils::retry::DefaultOptions);
  if (!cleared) {
    internal::log::Errorf(ctx, "Logout failed: %v", cleared.error());
    return tl::unexpected(internal::exception::ErrLogoutFailed);
  }
  confab->UserConfig = nullptr;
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
