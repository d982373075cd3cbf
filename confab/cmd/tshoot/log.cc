/*
 * Runs the log command from flags to printed line: the time window is parsed, the daily files are
 * chosen by the date in their names, and their kept lines are packed into an archive that is
 * either left for the user or uploaded. Choosing by name is only a coarse cut that spares reading
 * files of other days; the lines themselves are tested during packing. A failure in one of these
 * steps ends the run.
 */
#include "confab/cmd/tshoot/log.h"

#include <algorithm>

#include "confab/cmd/tshoot/line_time.h"
#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/cmdutil/leaf/leaf.h"
#include "confab/internal/config/config.h"
#include "confab/internal/log/log.h"
#include "confab/internal/output/output.h"
#include "platform/fs/fs.h"

namespace confab::cmd::tshoot {
namespace {

namespace exception = internal::exception;

constexpr char kLogPrefix[] = "confab-";
constexpr char kLogSuffix[] = ".log";
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;

tl::unexpected<Error> Invalid(const std::string& message) {
  return tl::unexpected<Error>(exception::ErrInvalidArgs.With("%s", message));
}

}  // namespace

tl::expected<void, Error> LogOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  auto range = parseTimeRange(StartTime, EndTime);
  if (!range) return tl::unexpected(range.error());
  const internal::context::Context ctx = internal::cmdutil::CommandContext(cmd);
  const std::string folder = internal::config::GetConfigDir() + "/logs";

  auto names = collectLogFiles(folder, kLogPrefix, kLogSuffix, *range);
  if (!names) {
    internal::log::Errorf(ctx, "failed to read log directory: %v", names.error());
    return Invalid(exception::Format("failed to read log directory: %v", names.error()));
  }
  auto packed = packLogs(folder, *names, *range);
  if (!packed) {
    internal::log::Errorf(ctx, "failed to pack logs: %v", packed.error());
    return Invalid(exception::Format("failed to pack logs: %v", packed.error()));
  }
  // Must come before packed->path is used, which is empty when no line was kept. Finding nothing
  // is a success, with or without --upload.
  if (packed->lines == 0) {
    internal::output::PrintInfof(&cmd, "choose time range has no log");
    return {};
  }
  if (!Upload) {
    internal::output::PrintInfof(&cmd, "output log saved to: %s", packed->path);
    return {};
  }
  auto log_id = uploadToServer(ctx, packed->path);
  if (!log_id) {
    // The detailed cause is kept to the log; the returned error carries only a general message.
    internal::log::Errorf(ctx, "failed to upload log: %v", log_id.error());
    return tl::unexpected<Error>(
        exception::ErrUploadFailed.With("failed to upload log, please try again 1 minute"));
  }
  internal::output::PrintInfof(&cmd, "log uploaded, log id: %s", *log_id);
  return {};
}

tl::expected<std::optional<TimeRange>, Error> LogOptions::parseTimeRange(
    const std::string& start, const std::string& end) const {
  // An empty optional is a success here, not a failure: it tells the later steps to keep every
  // line.
  if (start.empty() && end.empty()) return std::nullopt;
  auto from = internal::cmdutil::leaf::ParseTimeFlag("--start", start);
  if (!from) return tl::unexpected<Error>(from.error());
  auto to = internal::cmdutil::leaf::ParseTimeFlag("--end", end);
  if (!to) return tl::unexpected<Error>(to.error());
  // Equal times pass, since the window includes both ends.
  if (*to < *from) return Invalid("--end must be after --start");
  return TimeRange{*from, *to};
}

tl::expected<std::vector<std::string>, Error> LogOptions::collectLogFiles(
    const std::string& folder, const std::string& prefix, const std::string& suffix,
    const std::optional<TimeRange>& range) const {
  auto entries = platform::fs::ListFolder(folder);
  if (!entries) {
    if (entries.error().IsNotFound()) {
      return tl::unexpected(Error::NotFound("log directory not found: " + folder));
    }
    return tl::unexpected(Error::FromLayer(entries.error()));
  }
  // Packing keeps this order for the archive's entries, and names with a year-month-day date after
  // a common prefix sort by date.
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::string> names;
  for (const platform::fs::FolderEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (entry.is_folder || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    if (range && !logFileInRange(name, prefix, *range)) continue;
    names.push_back(name);
  }
  return names;
}

bool LogOptions::logFileInRange(const std::string& name, const std::string& prefix,
                                const TimeRange& range) const {
  // The caller has already matched the prefix; on a name shorter than the prefix, substr would
  // throw.
  const std::string_view rest = std::string_view(name).substr(prefix.size());
  if (rest.size() < 10) return false;
  auto midnight = LocalDayStart(rest.substr(0, 10));
  if (!midnight) return false;
  // The day runs from midnight up to but not including midnight + 86400, while the window includes
  // both ends, hence > on one side and <= on the other. With midnight at 86400, a window ending at
  // 86400 takes the day in, and one starting at 172800 leaves it out.
  return *midnight + kDaySeconds > range.start && *midnight <= range.end;
}

std::unique_ptr<platform::cli::Command> newLogCmd(internal::Confab& confab) {
  auto cmd = internal::cmdutil::NewOptionsCmd<LogOptions>(
      confab, {"log", "get confab-cli local log. to troubleshooting"}, &LogOptions::Run,
      [](platform::cli::Command& cmd, LogOptions& o) {
        cmd.flags().AddText(&o.StartTime, "start", "",
                            "query start time (ISO 8601, e.g. 2026-03-12T14:00+08:00)");
        cmd.flags().AddText(&o.EndTime, "end", "",
                            "query end time (ISO 8601, e.g. 2026-03-12T14:00+08:00)");
        cmd.flags().AddSwitch(&o.Upload, "upload", false, "upload log to server, login required");
        cmd.MarkFlagsRequiredTogether({"start", "end"});
      });
  // Names the switch the pre-run check looks at: with --upload off the command runs without a
  // session. The text must match the switch added above.
  internal::cmdutil::InjectSkipPreCheckFlagAnnotation(*cmd, "upload");
  return cmd;
}

}  // namespace confab::cmd::tshoot
