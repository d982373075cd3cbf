#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "confab/internal/core/filelock/filelock.h"
#include "confab/internal/log/line_queue.h"
#include "confab/internal/log/log.h"
#include "confab/internal/log/log_files.h"
#include "platform/fs/fs.h"
#include "platform/text/quote.h"

namespace confab::internal::log {
namespace {

using exception::Error;
using exception::Format;

constexpr std::size_t kQueueCapacity = 4096;
constexpr std::uint64_t kRotateSize = 10 * 1024 * 1024;

// "2026-03-12 14:00:05.042" in local time.
std::string LineTime(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          at - std::chrono::system_clock::from_time_t(seconds))
                          .count();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

// "file.cc:42": the base name of the source file and the line of the call.
std::string getCaller(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (file.empty() || where.line() == 0) return "unknown:0";
  const auto slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return std::string(file) + ":" + std::to_string(where.line());
}

// One logger per run. The writer thread alone touches the file and the rotation fields.
class Logger {
 public:
  Logger(std::string folder, Level minimum, Clock clock)
      : lines_(kQueueCapacity),
        minimum_(minimum),
        clock_(std::move(clock)),
        logDir_(std::move(folder)),
        lockPath_(logDir_ + "/rotate.lock") {}

  ~Logger() { Close(); }

  tl::expected<void, Error> Open() {
    cleanup(logDir_, clock_());
    return rotate();
  }

  // A thread that cannot be made throws std::system_error, naming this step.
  void Start() {
    try {
      writer_ = std::thread([this] { loop(); });
    } catch (const std::system_error& refused) {
      throw std::system_error(refused.code(), "start the log writer");
    }
  }

  bool Enabled(Level level) const { return level >= minimum_.load(std::memory_order_relaxed); }

  void send(std::string line) { lines_.TrySend(std::move(line)); }

  std::chrono::system_clock::time_point Now() const { return clock_(); }

  void Close() {
    lines_.End();
    if (writer_.joinable()) writer_.join();
  }

 private:
  void loop() {
    while (auto line = lines_.Receive()) {
      // A line that cannot be written for want of memory is dropped, as a failed write is.
      try {
        write(*line);
      } catch (const std::bad_alloc&) {
      }
    }
    file_.reset();
  }

  void write(const std::string& line) {
    if (!checkRotate() || !file_) return;
    if (auto written = file_->Append(line)) written_ += *written;
  }

  bool checkRotate() {
    if (LocalDate(clock_()) != date_) return rotate().has_value();
    if (written_ < kRotateSize) return true;
    return rotateWithLock().has_value();
  }

  tl::expected<void, Error> rotateWithLock() {
    return core::filelock::WithLock(lockPath_, [this] {
      seq_ = findLastSeq(logDir_, date_);
      return openFile();
    });
  }

  tl::expected<void, Error> rotate() {
    date_ = LocalDate(clock_());
    seq_ = findLastSeq(logDir_, date_);
    return openFile();
  }

  tl::expected<void, Error> openFile() {
    file_.reset();
    for (;;) {
      const std::string path = currentPath();
      auto file = platform::fs::AppendFile::Open(path, 0600);
      if (!file) {
        return tl::unexpected(Error::Wrap(Format("log: failed to open log file %s: ", path),
                                          Error::FromLayer(file.error())));
      }
      auto size = file->Size();
      if (!size) {
        return tl::unexpected(Error::Wrap(Format("log: failed to stat log file %s: ", path),
                                          Error::FromLayer(size.error())));
      }
      if (*size < kRotateSize) {
        file_ = std::move(*file);
        written_ = *size;
        return {};
      }
      ++seq_;
    }
  }

  std::string currentPath() const { return logDir_ + "/" + LogFileName(date_, seq_); }

  LineQueue lines_;
  std::atomic<Level> minimum_;
  const Clock clock_;
  const std::string logDir_;
  const std::string lockPath_;
  std::optional<platform::fs::AppendFile> file_;
  std::string date_;
  int seq_ = 0;
  std::uint64_t written_ = 0;
  std::thread writer_;
};

// The logger of this run; empty before a successful Init.
std::atomic<std::shared_ptr<Logger>> installed;

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  return "UNKNOWN";
}

tl::expected<void, Error> Init(const std::string& folder, Level minimum, Clock clock) {
  const std::string log_dir = folder + "/logs";
  if (auto made = platform::fs::MakeFolders(log_dir, 0700); !made) {
    return tl::unexpected(Error::Wrap(Format("log: failed to create log directory %s: ", log_dir),
                                      Error::FromLayer(made.error())));
  }
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  auto logger = std::make_shared<Logger>(log_dir, minimum, std::move(clock));
  if (auto opened = logger->Open(); !opened) return tl::unexpected(opened.error());
  logger->Start();
  if (auto previous = installed.exchange(logger)) previous->Close();
  return {};
}

void Close() {
  // Taken out first, so that lines sent from now on are not even formatted.
  if (auto logger = installed.exchange(nullptr)) logger->Close();
}

bool Enabled(Level level) {
  auto logger = installed.load();
  return logger && logger->Enabled(level);
}

void Send(const context::Context& ctx, Level level, const FormatAt& format,
          std::initializer_list<exception::FormatArg> args) {
  auto logger = installed.load();
  if (!logger || !logger->Enabled(level)) return;
  // A message may quote a service's answer: its controls are written escaped, so that reading
  // the log on a terminal shows them instead of running them, and its line breaks too, so that
  // every entry is one line and no text can forge an entry of its own.
  logger->send(
      Format("%s [%v] [%s] %s %s\n", LineTime(logger->Now()), ctx.TraceId(), LevelName(level),
             getCaller(format.where),
             platform::text::EscapeControlsInLine(exception::FormatArgs(format.format, args))));
}

}  // namespace confab::internal::log
