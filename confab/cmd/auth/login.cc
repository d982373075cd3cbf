#include "confab/cmd/auth/login.h"

#include <chrono>

#include "confab/internal/auth/auth.h"
#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/config/token_lock.h"
#include "confab/internal/core/browser/browser.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"
#include "confab/internal/utils/retry/retry.h"
#include "platform/time/time.h"

namespace confab::cmd::auth {
namespace {

using internal::exception::Error;
namespace config = internal::config;

}  // namespace

tl::expected<void, Error> LoginOptions::Run(platform::cli::Command& cmd,
                                            const platform::cli::Args&) {
  const internal::context::Context ctx = internal::cmdutil::CommandContext(cmd);
  config::ResetCache();
  if (auto stored = config::GetUserConfig(); stored && *stored) {
    if (platform::time::UnixSeconds(confab->Clock()) < (*stored)->RefreshTokenExpires) {
      return tl::unexpected(internal::exception::ErrAlreadyLoggedIn);
    }
  }

  // The device flow asks the user to act; a session that could not be stored afterwards would
  // waste that, so the store is checked first and its failure told at once: that of the session
  // file of the user signed in last, whom a sign-in most often signs in again.
  auto storage = config::PrepareSessionSave(config::ActiveOpenId());
  if (!storage) return tl::unexpected(storage.error());

  internal::auth::ConfabAuth auth = internal::auth::NewConfabAuth(*confab);
  auto address = auth.GeneralOauth2Address(ctx);
  if (!address) {
    internal::log::Errorf(ctx, "get authorization url failed: %v", address.error());
    return tl::unexpected(address.error());
  }
  const auto& [url, auth_code] = *address;
  for (const std::string& line :
       {std::string(), std::string("Please open the following URL in your browser to authorize"),
        std::string(), internal::exception::Format("authorize url: %s", url), std::string(),
        std::string("waiting for authorization..."), std::string()}) {
    internal::output::PrintInfof(&cmd, "%s", line);
  }
  // A sign-in nobody can see the address of would only wait out the gateway.
  if (auto shown = internal::output::CheckPrinted(&cmd); !shown) {
    return tl::unexpected(shown.error());
  }
  // The address is printed whatever the browser does.
  if (!NoBrowser) (void)internal::core::browser::Open(url);

  auto tokens = auth.PollingOauth2Result(ctx, auth_code);
  if (!tokens) {
    internal::log::Errorf(ctx, "polling authorization result failed: %v", tokens.error());
    return tl::unexpected(tokens.error());
  }
  std::shared_ptr<config::UserConfig> session = internal::auth::SessionOf(*tokens);
  std::optional<Error> save_failure;
  auto saved = internal::utils::retry::Do(
      ctx,
      [&](const internal::context::Context&) -> tl::expected<void, Error> {
        auto attempt = storage->Save(session);
        if (attempt) return {};
        internal::log::Errorf(ctx, "save user config failed: %v", attempt.error());
        save_failure = attempt.error();
        return tl::unexpected(internal::exception::ErrAuthorizationFailed);
      },
      internal::utils::retry::DefaultOptions);
  if (!saved) {
    if (!save_failure) return tl::unexpected(saved.error());
    // A session file that "config.json" cannot name would only be found by a later sign-in;
    // one that it names stays.
    std::vector<std::string> causes = {save_failure->Message()};
    if (auto abandoned = session ? storage->Abandon(*session)
                                 : tl::expected<bool, internal::exception::ConfabError>{false};
        !abandoned) {
      causes.push_back(abandoned.error().Message());
    } else if (*abandoned) {
      causes.push_back("the session file was removed");
    }
    return tl::unexpected(internal::exception::ErrAuthorizationFailed.With(
        "authorization failed, please try 'confab auth login' again: %s",
        internal::exception::JoinFailures(causes)));
  }
  confab->UserConfig = session;
  // "config.json" names the new session now: any other session file is nobody's, and one that a
  // killed sign-in left holds working tokens.
  if (auto others = config::RemoveOtherSessions(session->OpenId); !others) {
    internal::log::Errorf(ctx, "remove other sessions failed: %v", others.error());
  }

  if (auto agent = config::SaveAgentConfig(confab->EnvironmentAgent); !agent) {
    internal::log::Errorf(ctx, "save agent config failed: %v", agent.error());
  }
  internal::output::PrintInfof(&cmd,
                               "Login successful. Start managing your meetings using confab.");
  return {};
}

std::unique_ptr<platform::cli::Command> newLoginCmd(internal::Confab& confab) {
  auto cmd = internal::cmdutil::NewOptionsCmd<LoginOptions>(
      confab,
      {"login", "login to confab", "Login to confab by setting up configuration and credentials"},
      [](LoginOptions& options, platform::cli::Command& self,
         const platform::cli::Args& args) -> tl::expected<void, Error> {
        const internal::context::Context ctx = internal::cmdutil::CommandContext(self);
        auto held = config::AcquireSignInLocks(ctx);
        if (!held) return tl::unexpected(held.error());
        return options.Run(self, args);
      },
      [](platform::cli::Command& self, LoginOptions& options) {
        self.flags().AddSwitch(
            &options.NoBrowser, "no-browser", false,
            "disable auto-opening the browser, only print the authorization URL");
      });
  internal::cmdutil::InjectSkipPreCheckAnnotation(*cmd);
  return cmd;
}

}  // namespace confab::cmd::auth
