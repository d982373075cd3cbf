// The crash guard's work: when a command ends by an unexpected exception or a fatal signal
// instead of an error, send a short crash report to the service (only while someone is signed
// in), print one line on standard error and make the program exit with status 2.
//
// The report's stack is the one at the point of failure: an exception's stack is taken where it
// is thrown (every throw notes its stack on its thread, the last few kept), so it names
// the throwing function and its callers, memory exhaustion in operator new included; a fatal
// signal's stack is taken inside the signal handler, on the crashing thread. Frames are named by
// the program's exported symbols (the program is linked to export them); a function with
// internal linkage shows as its module and offset.
//
// Threading: RecoverAndReport runs on the main flow at the end of Execute. A FatalSignalGuard is
// one per process at a time; its report runs on the guard's own thread while the crashed
// thread waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// Sends the crash report of `crash_value` and `stack` (the build line, the value and the stack,
// cut to 8192 bytes) without printing anything.
void ReportCrash(const context::Context& ctx, Confab* app, const std::string& crash_value,
                 const std::string& stack);

// Sends the crash report through the REST request proxy within 1 s, when `app` holds a session;
// a failure is logged, and a crash inside the report is ignored.
void Report(const context::Context& ctx, Confab* app, std::int64_t code, const std::string& text);

// The stack of the calling thread as text, one frame a line.
std::string CurrentStack();

// The stack, taken at its throw, of the exception `object` (the most-derived object a handler
// caught) when it is among the last 8 thrown on this thread; for nullptr (a handler that cannot
// name the object), that of the last throw. Else the stack now.
std::string ThrownStack(const void* object);

// While it lives, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on any thread is
// handled so: the handler notes the signal and the crashing thread's stack, and the guard's
// thread calls `report` with the crash value ("signal SIGSEGV: invalid memory access" and the
// like) and that stack, prints "Error: confab crashed: <value>" on standard error and ends the
// process with status 2. The handler itself only takes the stack and wakes that thread, as a
// signal handler may; when the report does not end within 5 s (it is bounded by 1 s, so only
// a report stuck on a lock the crashed thread held), the handler prints the line and ends the
// process with status 2 itself. A signal while the crash is handled ends the process at once
// with status 2. Destruction restores the handlers that were there before. A guard thread that
// cannot be made throws std::system_error ("start the crash guard: ...") and arms nothing.
class FatalSignalGuard {
 public:
  using Reporter = std::function<void(const std::string& crash_value, const std::string& stack)>;

  explicit FatalSignalGuard(Reporter report);
  FatalSignalGuard(const FatalSignalGuard&) = delete;
  FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;
  ~FatalSignalGuard();

 private:
  void watch();

  Reporter report_;
  std::thread watcher_;
};

}  // namespace confab::internal::crash
