// The archive of the log command: which lines of each log file are kept, and how the archive
// file is written.
#include <chrono>
#include <ctime>

#include "confab/cmd/tshoot/line_time.h"
#include "confab/cmd/tshoot/log.h"
#include "platform/fs/fs.h"
#include "platform/zip/zip.h"

namespace confab::cmd::tshoot {
namespace {

namespace exception = internal::exception;

// A longer line makes the whole file unreadable for packing: its lines would be cut.
constexpr std::size_t kMaxLineBytes = 10 * 1024 * 1024;
// The logger starts a new file after 10 MiB, and every process that appends to a day's file
// counts only its own lines, so a file passes 10 MiB by what the others wrote meanwhile. A file
// above this bound is no log of ours: it is skipped unread, as an unreadable one is.
constexpr std::uint64_t kMaxLogFileBytes = 64 * 1024 * 1024;

tl::unexpected<Error> Wrapped(std::string_view format, const platform::fs::Error& cause) {
  return tl::unexpected(Error::New(exception::Format(format, cause.message)));
}

// "confab_ts_20260312_140005.zip" for the local time now.
std::string ArchiveName() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "confab_ts_%Y%m%d_%H%M%S.zip", &local);
  return name;
}

}  // namespace

tl::expected<PackedLogs, Error> LogOptions::packLogs(const std::string& folder,
                                                     const std::vector<std::string>& names,
                                                     const std::optional<TimeRange>& range) const {
  std::vector<logFileContent> contents;
  PackedLogs packed;
  for (const std::string& name : names) {
    auto lines = filterLogFile(folder + "/" + name, range);
    if (!lines || lines->empty()) continue;
    packed.lines += lines->size();
    contents.push_back({name, std::move(*lines)});
  }
  if (packed.lines == 0) return packed;
  auto path = createZip(folder, contents);
  if (!path) return tl::unexpected(path.error());
  packed.path = std::move(*path);
  return packed;
}

tl::expected<std::vector<std::string>, Error> LogOptions::filterLogFile(
    const std::string& path, const std::optional<TimeRange>& range) const {
  // The logger never writes through a link or into anything but a regular file; neither is read
  // here, and a pipe or device is never waited on.
  auto text = platform::fs::ReadCheckedFile(
      path, {.max_bytes = kMaxLogFileBytes, .refuse_link = true, .owned = false});
  if (!text) return tl::unexpected(Error::FromLayer(text.error().error));
  std::vector<std::string> kept;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxLineBytes) {
      return tl::unexpected(Error::New(exception::Format("%s: line too long", path)));
    }
    if (range) {
      auto at = LineTimeMillis(line);
      if (!at || *at < range->start * 1000 || *at > range->end * 1000) continue;
    }
    kept.push_back(std::string(line) + "\n");
  }
  return kept;
}

tl::expected<std::string, Error> LogOptions::createZip(
    const std::string& folder, const std::vector<logFileContent>& contents) const {
  std::string target = folder;
  if (!Upload) {
    auto home = platform::fs::HomeFolder();
    if (!home) return Wrapped("failed to get home directory: %v", home.error());
    target = *home;
  }
  const std::string path = target + "/" + ArchiveName();
  auto bytes = writeZip(contents);
  if (!bytes) return tl::unexpected(bytes.error());
  // The rename replaces an archive made earlier in the same second.
  auto written = platform::fs::ReplaceFile(path, *bytes, 0600, {},
                                           platform::fs::TempName{".confab_ts_", ".zip.tmp"});
  if (!written) {
    switch (written.error().step) {
      case platform::fs::ReplaceStep::kCreate:
        return Wrapped("failed to create temp file: %v", written.error().error);
      case platform::fs::ReplaceStep::kClose:
        return Wrapped("failed to close temp file: %v", written.error().error);
      case platform::fs::ReplaceStep::kRename:
        return Wrapped("failed to save zip file: %v", written.error().error);
      case platform::fs::ReplaceStep::kWrite:
      case platform::fs::ReplaceStep::kSync:
      case platform::fs::ReplaceStep::kOpenFolder:
      case platform::fs::ReplaceStep::kSyncFolder:
        // The archive's bytes did not reach the disk: reported as they are, as a failed close
        // of the archive would be.
        return tl::unexpected(Error::FromLayer(written.error().error));
    }
  }
  return path;
}

tl::expected<std::string, Error> LogOptions::writeZip(
    const std::vector<logFileContent>& contents) const {
  platform::zip::ArchiveWriter writer;
  for (const logFileContent& content : contents) {
    const std::vector<std::string_view> parts(content.lines.begin(), content.lines.end());
    if (auto added = writer.Add(content.name, parts); !added) {
      return tl::unexpected(Error::New(exception::Format("failed to create zip entry %s: %v",
                                                         content.name, added.error().message)));
    }
  }
  auto bytes = writer.Finish();
  if (!bytes) return tl::unexpected(Error::New(bytes.error().message));
  return std::move(*bytes);
}

}  // namespace confab::cmd::tshoot
