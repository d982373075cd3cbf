/*
 * Builds one text from a crash value and its stack, posts it through the REST proxy and prints the
 * crash line. Control runs from RecoverAndReport through ReportCrash, which assembles and cuts the
 * text, to Report, which sends it. The line on standard error is printed after the request has
 * ended, whether or not it succeeded.
 */
#include "confab/internal/crash/crash.h"

#include <execinfo.h>

#include <iostream>

#include "confab/internal/crash/stack_text.h"
#include "confab/internal/log/log.h"
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"
#include "platform/text/quote.h"

namespace confab::internal::crash {
namespace {

constexpr std::chrono::seconds kReportTimeout{1};

// The first line of a crash text: what built the program and for which system.
std::string BuildLine() {
#if defined(__clang__)
  const std::string compiler = "clang-" __clang_version__;
#elif defined(__GNUC__)
  const std::string compiler = "gcc-" __VERSION__;
#else
  const std::string compiler = "unknown";
#endif
#if defined(__APPLE__)
  const char* os = "darwin";
#elif defined(__linux__)
  const char* os = "linux";
#else
  const char* os = "unknown";
#endif
#if defined(__aarch64__)
  const char* arch = "arm64";
#elif defined(__x86_64__)
  const char* arch = "amd64";
#else
  const char* arch = "unknown";
#endif
  return "compiler=" + compiler + " os=" + os + " arch=" + arch;
}

}  // namespace

std::string CurrentStack() {
  void* frames[kMaxFrames];
  // The order in which the arguments are evaluated does not matter: `frames` is passed as a
  // pointer, and backtrace has filled the array before StackText starts reading.
  return StackText(frames, ::backtrace(frames, kMaxFrames));
}

void Report(const context::Context& ctx, Confab* app, std::int64_t code, const std::string& text) {
  try {
    // The body below reads OpenId through UserConfig, so both pointers must be set.
    if (app == nullptr || !app->UserConfig) return;
    core::thttp::Request request;
    request.ApiURI = "/v1/cli/crash";
    request.Body = platform::json::Value(platform::json::Object{
        {"crash_stack", text},
        {"error_code", std::to_string(code)},
        {"operator_id", app->UserConfig->OpenId},
        {"operator_id_type", 2},
    });
    auto [bounded, release] = ctx.WithTimeout(kReportTimeout);
    auto sent = proxy::rest_proxy::RequestProxy(bounded, "POST", *app, request);
    if (!sent) log::Warnf(ctx, "crash report failed: %v", sent.error());
    release.Cancel();
  } catch (...) {
    // Reporting must never replace the crash being reported.
  }
}

void ReportCrash(const context::Context& ctx, Confab* app, const std::string& crash_value,
                 const std::string& stack) {
  std::string text = BuildLine() + "\n" + crash_value + "\n" + stack;
  // The cut takes bytes from the end, so the outermost callers go first: with 192 bytes before the
  // stack, 8000 bytes of stack remain.
  if (text.size() > kMaxCrashText) text.resize(kMaxCrashText);
  Report(ctx, app, exception::kCrashReportCode, text);
}

std::pair<int, bool> RecoverAndReport(const context::Context& ctx, Confab* app,
                                      const std::optional<std::string>& crash_value,
                                      const std::string& stack) {
  // Only an absent value means no crash; an empty string is still reported and gives status 2.
  if (!crash_value) return {0, false};
  ReportCrash(ctx, app, *crash_value, stack);
  // The value is an exception's text, which may quote what the program was reading.
  std::cerr << exception::Format("Error: confab crashed: %v",
                                 platform::text::EscapeControls(*crash_value))
            << '\n';
  return {2, true};
}

}  // namespace confab::internal::crash
