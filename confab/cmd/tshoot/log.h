// "tshoot log": the program's own daily log files, narrowed to an optional time window, packed
// into one ZIP archive "confab_ts_<yyyymmdd>_<hhmmss>.zip" (mode 0600). Without --upload the
// archive stays in the home folder; with --upload it is written in the log folder, uploaded to
// the service and deleted on every way out.
//
// The command prints one plain line, not an envelope, and needs a session only with --upload.
// It reads the log files without a lock: lines the logger appends after the read has passed
// them are not packed.
//
// Threading: runs on the main flow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/confab.h"
#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"
#include "platform/json/fields.h"

namespace confab::cmd::tshoot {

using internal::exception::Error;

// A closed window of unix seconds, both ends included.
struct TimeRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The lines kept of one log file, each ending with a line feed.
struct logFileContent {
  std::string name;
  std::vector<std::string> lines;
};

struct PackedLogs {
  // Empty when no line was kept: then no archive exists.
  std::string path;
  std::size_t lines = 0;
};

// What the service gives for one upload; a missing key leaves its field empty.
struct uploadTokenRsp {
  std::string LogId;
  std::string UploadURL;   // percent-encoded once more
  std::string UploadAuth;  // the upload's Authorization value
};

template <class Visitor>
void Fields(uploadTokenRsp& rsp, Visitor& field) {
  field("log_id", rsp.LogId);
  field("upload_url", rsp.UploadURL);
  field("upload_auth", rsp.UploadAuth);
}

struct LogOptions {
  internal::Confab* confab = nullptr;
  std::string StartTime;
  std::string EndTime;
  bool Upload = false;

  tl::expected<void, Error> Run(platform::cli::Command& cmd, const platform::cli::Args& args);

  // No range when both texts are empty; else both must be ISO 8601 times with a zone and the
  // end must not lie before the start.
  tl::expected<std::optional<TimeRange>, Error> parseTimeRange(const std::string& start,
                                                               const std::string& end) const;
  // The names in `folder` (sorted) of the files "<prefix>...<suffix>", with a range only those
  // whose day may hold lines of it.
  tl::expected<std::vector<std::string>, Error> collectLogFiles(
      const std::string& folder, const std::string& prefix, const std::string& suffix,
      const std::optional<TimeRange>& range) const;
  // True when the day in the name after `prefix` overlaps the range; false for an unreadable
  // day.
  bool logFileInRange(const std::string& name, const std::string& prefix,
                      const TimeRange& range) const;
  // The kept lines of every file packed into the archive; files that cannot be read whole are
  // skipped.
  tl::expected<PackedLogs, Error> packLogs(const std::string& folder,
                                           const std::vector<std::string>& names,
                                           const std::optional<TimeRange>& range) const;
  // The lines of the file (a carriage return before a line feed dropped, each given a line
  // feed) whose leading local time lies in the range, or every line without a range. A read
  // failure, a path that is a link or not a regular file, a file over 64 MiB or a line over
  // 10 MiB gives the error.
  tl::expected<std::vector<std::string>, Error> filterLogFile(
      const std::string& path, const std::optional<TimeRange>& range) const;
  // Writes the archive through a temporary file in the same folder and gives its final path.
  tl::expected<std::string, Error> createZip(const std::string& folder,
                                             const std::vector<logFileContent>& contents) const;
  // The archive's bytes: one Deflate entry per content, in order.
  tl::expected<std::string, Error> writeZip(const std::vector<logFileContent>& contents) const;

  // Uploads the archive and gives the service's log id; the archive is deleted on every way
  // out. Every failure's message is meant for the log only.
  tl::expected<std::string, Error> uploadToServer(const internal::context::Context& ctx,
                                                  const std::string& path) const;
  tl::expected<uploadTokenRsp, Error> fetchUploadToken(const internal::context::Context& ctx,
                                                       const std::string& sha256,
                                                       const std::string& md5_base64,
                                                       std::uint64_t size) const;
  tl::expected<void, Error> putFileToVOS(const std::string& path, const std::string& upload_url,
                                         const std::string& upload_auth,
                                         const std::string& md5_base64, std::uint64_t size) const;
  tl::expected<void, Error> notifyUploadComplete(const internal::context::Context& ctx,
                                                 const std::string& log_id) const;
};

std::unique_ptr<platform::cli::Command> newLogCmd(internal::Confab& confab);

}  // namespace confab::cmd::tshoot
