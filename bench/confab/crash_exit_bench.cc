// How long the report of a crash holds up the exit of the crashed command: against a service
// that answers every call with 504, and while another process holds the token lock that the
// report's token renewal waits for. The report's own bound is a second; a figure well above it
// means that something else bounds the wait.
//
// Prints the shortest and the longest of the runs of each case.
//
// Usage: crash_exit_bench [runs] (a smoke run passes 1).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/measure.h"
#include "confab/internal/common/common.h"
#include "confab/internal/confab.h"
#include "confab/internal/config/config.h"
#include "confab/internal/core/serializable/serializable.h"
#include "confab/internal/crash/crash.h"
#include "confab/tests/lock_holder.h"
#include "confab/tests/scripted_transport.h"
#include "platform/time/time.h"

namespace {

namespace thttp = confab::internal::core::thttp;
using confab::testing::ScriptedTransport;

constexpr std::size_t kRuns = 5;
constexpr std::size_t kMaxRuns = 1000;

std::shared_ptr<const thttp::Client> ClientOver(const std::string& host,
                                                ScriptedTransport& transport) {
  return thttp::NewClient(
             host,
             {thttp::WithSerializer(confab::internal::core::serializable::SharedJSONSerializer()),
              thttp::WithClient(transport.AsTransport())})
      .value();
}

// A signed-in application whose access token has `access_left` seconds left, on scripted
// transports.
struct SignedInApp {
  explicit SignedInApp(std::int64_t access_left) {
    app.RestClient = ClientOver("api.test", rest);
    app.CGIClient = ClientOver("gateway.test", gateway);
    app.SystemInfo = std::make_shared<confab::internal::common::SystemInfo>(
        confab::internal::common::SystemInfo{"machine1", "Linux", "helper", "m1"});
    const std::int64_t now = platform::time::UnixSeconds(platform::time::SystemNow());
    auto user = std::make_shared<confab::internal::config::UserConfig>();
    user->SdkId = "sdk1";
    user->OpenId = "open_1";
    user->AccessToken = "access";
    user->RefreshToken = "refresh";
    user->Expires = now + access_left;
    user->RefreshTokenExpires = now + 7200;
    app.UserConfig = user;
  }
  ScriptedTransport rest;
  ScriptedTransport gateway;
  confab::internal::Confab app;
};

// Milliseconds of one report of a crash.
double ReportMillis(confab::internal::Confab& app) {
  const auto start = std::chrono::steady_clock::now();
  confab::internal::crash::ReportCrash(app.TCtx, &app, "boom", "frame 1\n");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void PrintRange(const char* label, std::vector<double> millis) {
  std::sort(millis.begin(), millis.end());
  std::printf("%-40s shortest %6.0f ms, longest %6.0f ms\n", label, millis.front(), millis.back());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t runs = bench::count_argument(argc, argv, 1, kRuns, kMaxRuns);
  std::string pattern = (std::filesystem::temp_directory_path() / "crash-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("crash_exit_bench: mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "config");
  ::setenv("HOME", folder.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("CONFAB_CLI_CONFIG_DIR", (folder / "config").c_str(), 1);
  ::setenv("CONFAB_CLI_DATA_DIR", (folder / "data").c_str(), 1);
  confab::internal::config::ResetCache();

  std::printf("crash report benchmark: the exit delay of a crashed command, %zu runs each\n", runs);
  std::vector<double> unreachable;
  std::vector<double> lock_held;
  for (std::size_t run = 0; run < runs; ++run) {
    SignedInApp answering_504(3600);
    answering_504.rest.answers = {platform::http::Response{504, {}, ""}};
    unreachable.push_back(ReportMillis(answering_504.app));

    SignedInApp renewing(30);
    confab::testing::LockHolder holder((folder / "config" / "token.lock").string());
    if (!holder.locked()) {
      std::fprintf(stderr, "crash_exit_bench: the token lock could not be taken\n");
      return 1;
    }
    lock_held.push_back(ReportMillis(renewing.app));
  }
  PrintRange("service answering 504 to every call", unreachable);
  PrintRange("token lock held by another process", lock_held);
  std::filesystem::remove_all(folder);
  return 0;
}
