/*
 * Reports the stored session as text lines, asking the service for a user name only while the
 * refresh token is unexpired. Run reads the session, places it in the shared program state for the
 * request, then reads it again, since the request can change what is stored. The expiry lines come
 * from that second reading and a fresh clock value. A missing session is a normal answer and a
 * failed name request does not fail the command; only an unreadable session does.
 */
#include "confab/cmd/auth/status.h"

#include <ctime>
#include <optional>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"
#include "platform/time/time.h"

namespace confab::cmd::auth {
namespace {

using internal::exception::Error;
using internal::output::PrintInfof;
namespace config = internal::config;

// "2026-03-12 14:05:09" in the local zone.
std::string LocalTime(std::int64_t unix_seconds) {
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // A time that cannot be converted or formatted is shown as its plain number of seconds, so the
  // caller has a text to print in every case.
  if (::localtime_r(&time, &local) == nullptr) return std::to_string(unix_seconds);
  // The usual result has 19 characters and a terminator, well within 32; strftime returns 0 when
  // the text does not fit, and the buffer is then not used.
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return length == 0 ? std::to_string(unix_seconds) : std::string(text, length);
}

tl::expected<std::shared_ptr<config::UserConfig>, Error> ReadSession(
    const internal::context::Context& ctx) {
  // There are three outcomes: an error when the read fails, a null pointer when nobody is signed
  // in, and a session otherwise. Callers test the result first and the pointer second.
  auto session = config::GetUserConfig();
  if (session) return *session;
  internal::log::Errorf(ctx, "failed to read user config: %v", session.error());
  return tl::unexpected(internal::exception::ErrGetUserConfig.With("failed to read user config: %v",
                                                                   session.error().Message()));
}

// `label` is followed by the value column: "  AccessToken:  valid (...)".
void PrintExpiry(const platform::cli::Command& cmd, std::string_view label, std::int64_t expires,
                 std::int64_t now) {
  // A session without a positive expiry gets no line for that token, rather than one dated 1970.
  if (expires <= 0) return;
  // The expiry second itself counts as expired: with expires at 1000, now at 999 leaves one
  // second, shown as "0m", and now at 1000 prints the expired line.
  if (now < expires) {
    PrintInfof(&cmd, "%s valid (expires at %s, remaining %s)", label, LocalTime(expires),
               formatDuration(std::chrono::seconds(expires - now)));
  } else {
    PrintInfof(&cmd, "%s expired (at %s)", label, LocalTime(expires));
  }
}

}  // namespace

// Hours and minutes are floored separately from the whole duration, then reduced. For 93784
// seconds, 26 whole hours give 1 day and 2 hours, and 1563 whole minutes modulo 60 give 3: "1d 2h
// 3m". Leading zero units are dropped but inner ones stay, so 86400 seconds gives "1d 0h 0m".
std::string formatDuration(std::chrono::seconds left) {
  const auto whole_hours = std::chrono::floor<std::chrono::hours>(left).count();
  const auto minutes = std::chrono::floor<std::chrono::minutes>(left).count() % 60;
  const auto days = whole_hours / 24;
  const auto hours = whole_hours % 24;
  if (days > 0) return internal::exception::Format("%dd %dh %dm", days, hours, minutes);
  if (hours > 0) return internal::exception::Format("%dh %dm", hours, minutes);
  return internal::exception::Format("%dm", minutes);
}

// Needs confab->UserConfig to be set, because the open id in the body is read through it without a
// null check; Run assigns it just before the call.
tl::expected<UserInfoData, Error> StatusOptions::getUserInfo(
    const internal::context::Context& ctx) {
  internal::core::thttp::Request request;
  request.ApiURI = "/v1/cli/get-user-info";
  request.Body = platform::json::Value(platform::json::Object{
      {"operator_id", confab->UserConfig->OpenId},
      {"operator_id_type", 2},
  });
  auto rsp = internal::proxy::rest_proxy::RequestProxy(ctx, "POST", *confab, request);
  if (!rsp) {
    internal::log::Errorf(ctx, "request api /v1/cli/get-user-info failed, err: %v", rsp.error());
    return tl::unexpected(rsp.error());
  }
  UserInfoData data;
  // Bytes of the name that are not UTF-8 stay as they came, so its line names each one.
  if (auto decoded = platform::json::Decode(rsp->Data, data, platform::json::InvalidUtf8::kKept);
      !decoded) {
    internal::log::Errorf(ctx, "unmarshal api /v1/cli/get-user-info failed, err: %v",
                          decoded.error().message);
    return tl::unexpected(Error::New(decoded.error().message));
  }
  return data;
}

tl::expected<void, Error> StatusOptions::Run(platform::cli::Command& cmd,
                                             const platform::cli::Args&) {
  const internal::context::Context ctx = internal::cmdutil::CommandContext(cmd);
  auto session = ReadSession(ctx);
  if (!session) return tl::unexpected(session.error());
  if (!*session) {
    PrintInfof(&cmd, "Not logged in. Please use 'confab auth login' to authenticate.");
    return {};
  }

  std::string user_name;
  std::optional<Error> user_name_failure;
  // An expired or unset refresh token skips the request, and the session is then printed as first
  // read.
  if ((*session)->RefreshTokenExpires > 0 &&
      platform::time::UnixSeconds(confab->Clock()) < (*session)->RefreshTokenExpires) {
    confab->UserConfig = *session;
    auto info = getUserInfo(ctx);
    if (!info) {
      internal::log::Warnf(ctx, "get user info failed: %v", info.error());
      // A failure of this machine is the user's to mend: the line says so instead of vanishing.
      if (info.error().FindDetail<internal::proxy::rest_proxy::LocalResourceFailure>()) {
        user_name_failure = info.error();
      }
    } else {
      user_name = info->UserName;
    }
    // The request may have stored renewed tokens or ended the session, so the copy read before it
    // could show outdated expiries.
    session = ReadSession(ctx);
    if (!session) return tl::unexpected(session.error());
    if (!*session) {
      PrintInfof(&cmd, "  Session has expired. Please use 'confab auth login' to re-authenticate.");
      return {};
    }
  }

  // Both readings have been checked for an error and for null by now, so the double dereference is
  // valid.
  const config::UserConfig& user = **session;
  PrintInfof(&cmd, "Logged in");
  PrintInfof(&cmd, "  OpenId:  %s", user.OpenId);
  if (!user_name.empty()) PrintInfof(&cmd, "  UserName:  %s", user_name);
  if (user_name_failure) PrintInfof(&cmd, "  UserName:  unavailable: %s", *user_name_failure);
  // The clock is read after the request, so time spent waiting for the service is not counted as
  // remaining, and both tokens are measured against the same moment.
  const std::int64_t now = platform::time::UnixSeconds(confab->Clock());
  PrintExpiry(cmd, "  AccessToken: ", user.Expires, now);
  PrintExpiry(cmd, "  RefreshToken:", user.RefreshTokenExpires, now);
  return {};
}

std::unique_ptr<platform::cli::Command> newStatusCmd(internal::Confab& confab) {
  auto cmd = internal::cmdutil::NewOptionsCmd<StatusOptions>(
      confab,
      {"status", "Show current authentication status",
       "Display the current login status and credential information"},
      &StatusOptions::Run);
  internal::cmdutil::InjectSkipPreCheckAnnotation(*cmd);
  return cmd;
}

}  // namespace confab::cmd::auth
