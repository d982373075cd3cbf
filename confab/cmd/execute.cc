#include <exception>
#include <optional>

#include "confab/cmd/auth/auth.h"
#include "confab/cmd/contact/contact.h"
#include "confab/cmd/control/control.h"
#include "confab/cmd/meeting/meeting.h"
#include "confab/cmd/record/record.h"
#include "confab/cmd/report/report.h"
#include "confab/cmd/root.h"
#include "confab/cmd/tshoot/tshoot.h"
#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/crash/crash.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"

namespace confab::cmd {
namespace {

// Closes the logger when Execute ends, on every path, after the crash guard.
struct LoggerScope {
  bool started = false;
  ~LoggerScope() {
    if (started) internal::log::Close();
  }
};

}  // namespace

std::vector<GroupBuilder> Groups() {
  return {
      auth::NewBaseCmd,   meeting::NewBaseCmd, contact::NewBaseCmd, report::NewBaseCmd,
      record::NewBaseCmd, control::NewBaseCmd, tshoot::NewBaseCmd,
  };
}

int Execute(const platform::cli::Args& args, const std::vector<GroupBuilder>& groups) {
  auto confab = internal::NewConfab();
  if (!confab) {
    internal::output::PrintErrorf(nullptr, "failed to initialize Confab: %v", confab.error());
    return 1;
  }
  internal::Confab& app = **confab;

  LoggerScope logger;
  logger.started =
      internal::log::Init(internal::config::GetConfigDir(), internal::log::Level::kInfo)
          .has_value();

  // A fatal signal ends the process from the guard's own thread, so the logger is drained
  // there.
  internal::crash::FatalSignalGuard fatal_signals(
      [&app, &logger](const std::string& crash_value, const std::string& stack) {
        internal::crash::ReportCrash(app.TCtx, &app, crash_value, stack);
        if (logger.started) internal::log::Close();
      });

  std::optional<std::string> crash_value;
  std::string stack;
  int status = 0;
  try {
    auto root = NewRootCmd(app);
    app.CLIVersion = std::string(kCLIVersion);
    for (const GroupBuilder& group : groups) root->AddCommand(group(app));
    auto result = root->Execute(args);
    if (result) {
      // Success means every byte printed arrived; a failed write is this run's error.
      if (auto printed = internal::output::CheckPrinted(root.get()); !printed) {
        internal::output::PrintErrorf(root.get(), "%v", printed.error());
        result = tl::unexpected(platform::cli::Error(printed.error().Message()));
      }
    }
    if (!result) {
      internal::log::Errorf(internal::cmdutil::CommandContext(*root), "execute failed: %v",
                            result.error().message);
      status = 1;
    }
  } catch (const std::exception& crash) {
    crash_value = crash.what();
    stack = internal::crash::ThrownStack(dynamic_cast<const void*>(&crash));
  } catch (...) {
    crash_value = "unknown exception";
    stack = internal::crash::ThrownStack(nullptr);
  }
  auto [crash_status, crashed] =
      internal::crash::RecoverAndReport(app.TCtx, &app, crash_value, stack);
  return crashed ? crash_status : status;
}

}  // namespace confab::cmd
