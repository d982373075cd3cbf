// The spine of the program: Execute with its order of start-up steps, the root command
// "confab" with its flags, the pre-run hook every command passes (command path, session check)
// and the line that records each command in the log.
//
// Exit statuses: 0 on success (help and version included), 1 on any error, 2 after a crash
// that the guard caught and reported. A command that succeeded but whose output did not all
// reach standard output or standard error fails with the failed write as its error. Memory or
// a thread that cannot be had, at any stage (platform/os's LocalResourceCause), is no crash:
// no report goes out, "Error: local resource error, please free system resources and retry: "
// and the cause go to standard error and the log, and the status is 1.
//
// Threading: Execute runs on the main thread; the logger's writer is the only other thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"

namespace confab::cmd {

inline constexpr std::string_view kCLIVersion = "v1.0.14";

// Builds one command group over the application context.
using GroupBuilder =
    std::function<std::unique_ptr<platform::cli::Command>(internal::Confab& confab)>;

// The command groups of the root, in the order the root lists them.
std::vector<GroupBuilder> Groups();

// Builds the context, starts the logger, arms the crash guard, builds the root with `groups`,
// runs the command line and gives the exit status.
int Execute(const platform::cli::Args& args, const std::vector<GroupBuilder>& groups = Groups());

// The root command "confab" with its flags and pre-run hook, without groups.
std::unique_ptr<platform::cli::Command> NewRootCmd(internal::Confab& confab);

// Nothing when the command may run; else the error to report: a command marked to skip the
// check runs without a session, as does one whose marked switch is off; the others need one
// (code 1004 when nobody is signed in). A stored session that cannot be read fails the check
// with its 1002 or 1003 error, except for the help and completion commands and a command that
// clears the session; such a command also runs without a session while the master key's
// keychain item is unusable, since it removes that item too.
tl::expected<void, internal::exception::Error> preCheck(const platform::cli::Command& cmd,
                                                        const platform::cli::Args& args);

// The text of the command's log line: the command path, its positional arguments and every flag
// set on the command line, with the values of "password" and "pwd" masked.
std::string CommandLineText(const platform::cli::Command& cmd, const platform::cli::Args& args);

}  // namespace confab::cmd
