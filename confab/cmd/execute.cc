#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>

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
#include "platform/os/local_resource.h"

namespace confab::cmd {
namespace {

// Closes the logger when Execute ends, on every path, after the crash guard.
struct LoggerScope {
  bool started = false;
  ~LoggerScope() {
    if (started) internal::log::Close();
  }
};

// "Error: " and the message of a failure of this machine's own resources, on standard error,
// and in the log when it runs. No crash report goes out for it: the user mends it. Memory may
// still be short: the line is written from the pieces at hand, and a log line that cannot be
// made is left out.
void ReportLocalResourceFailure(const internal::context::Context* ctx, std::string_view cause) {
  if (ctx != nullptr) {
    try {
      internal::log::Errorf(*ctx, "execute failed: %v", platform::os::LocalResourceMessage(cause));
    } catch (const std::bad_alloc&) {
    }
  }
  platform::os::WriteLocalResourceLine(std::cerr, cause);
}

// The stages of one run; an exception of the command itself ends as a crash, or, when it says
// that this machine's own resources ran out, as the line of ReportLocalResourceFailure.
int ExecuteStages(const platform::cli::Args& args, const std::vector<GroupBuilder>& groups) {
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
    if (auto cause = platform::os::LocalResourceCause(crash)) {
      ReportLocalResourceFailure(&app.TCtx, *cause);
      return 1;
    }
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

}  // namespace

std::vector<GroupBuilder> Groups() {
  return {
      auth::NewBaseCmd,   meeting::NewBaseCmd, contact::NewBaseCmd, report::NewBaseCmd,
      record::NewBaseCmd, control::NewBaseCmd, tshoot::NewBaseCmd,
  };
}

int Execute(const platform::cli::Args& args, const std::vector<GroupBuilder>& groups) {
  // What runs before the command's own guard (the context, the logger's and the crash guard's
  // threads) can run out of memory or threads too.
  try {
    return ExecuteStages(args, groups);
  } catch (const std::exception& thrown) {
    const auto cause = platform::os::LocalResourceCause(thrown);
    if (!cause) throw;
    ReportLocalResourceFailure(nullptr, *cause);
    return 1;
  }
}

}  // namespace confab::cmd
