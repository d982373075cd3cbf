// The crash guard's work: when a command ended by an unexpected exception instead of an error,
// send a short crash report to the service (only while someone is signed in), print one line on
// standard error and make the program exit with status 2.
//
// Only exceptions can be caught this way; a crash of the process itself (a bad memory access)
// ends it without a report.
//
// Threading: runs on the main flow at the end of Execute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"

namespace confab::internal::crash {

// The longest crash text sent.
inline constexpr std::size_t kMaxCrashText = 8192;

// With no crash value: status 0, not handled. Otherwise reports the crash (its text is the build
// line, the crash value and `stack`, cut to 8192 bytes), prints "Error: confab crashed: <value>"
// on standard error and gives status 2, handled.
std::pair<int, bool> RecoverAndReport(const context::Context& ctx, Confab* app,
                                      const std::optional<std::string>& crash_value,
                                      const std::string& stack);

// Sends the crash report through the REST request proxy within 1 s, when `app` holds a session;
// a failure is logged, and a crash inside the report is ignored.
void Report(const context::Context& ctx, Confab* app, std::int64_t code, const std::string& text);

// The stack of the calling thread as text, one frame a line.
std::string CurrentStack();

}  // namespace confab::internal::crash
