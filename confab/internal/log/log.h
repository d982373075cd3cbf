// The program's daily log: callers format a message and hand the finished line to one writer
// thread without waiting; the writer appends it to "confab-<date>.log" in the folder "logs",
// goes on in "confab-<date>.<n>.log" after every 10 MiB, and moves to a new file when the local
// date changes. Size rotation is shared with the other processes through "rotate.lock"; files
// more than 7 days old are deleted at start.
//
// A line reads "<local time to the millisecond> [<trace id>] [<level>] <file>:<line>
// <message>\n", the message in the one-line shown form of platform/text (controls, tabs and
// line breaks written as escapes), so that each entry is one line. Lines are dropped, never
// waited for, when no logger runs, when the level is below the minimum (they are not even
// formatted), when the queue of 4096 lines is full, when no file is open and when a rotation
// or the write fails.
//
// Threading: Logf and its level forms may be called from any thread. Init and Close belong to
// the main thread; Close waits until every queued line is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"

namespace confab::internal::log {

enum class Level : std::int32_t { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view LevelName(Level level);

// Where the local time comes from; the system clock unless a test gives another.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// Makes the log folder "logs" in `folder`, deletes old files, opens today's file and starts the
// writer. On failure nothing runs and every later call does nothing. A writer thread that cannot
// be made throws std::system_error ("start the log writer: Resource temporarily unavailable").
tl::expected<void, exception::Error> Init(const std::string& folder, Level minimum,
                                          Clock clock = {});

// Ends the queue and waits until the writer has written every queued line and closed the file.
// Lines sent later are dropped.
void Close();

// A format text together with the position of the logging call.
struct FormatAt {
  template <class Text>
  requires std::convertible_to<const Text&, std::string_view> FormatAt(
      const Text& text, std::source_location where = std::source_location::current())
      : format(text), where(where) {}

  std::string_view format;
  std::source_location where;
};

// Hands one line to the writer; `format` as exception::Format takes it.
void Send(const context::Context& ctx, Level level, const FormatAt& format,
          std::initializer_list<exception::FormatArg> args);
// True when a line of `level` would be written, so that its message is worth formatting.
bool Enabled(Level level);

template <class... Args>
void Logf(const context::Context& ctx, Level level, FormatAt format, const Args&... args) {
  if (Enabled(level)) Send(ctx, level, format, {exception::FormatArg(args)...});
}
template <class... Args>
void Infof(const context::Context& ctx, FormatAt format, const Args&... args) {
  Logf(ctx, Level::kInfo, format, args...);
}
template <class... Args>
void Warnf(const context::Context& ctx, FormatAt format, const Args&... args) {
  Logf(ctx, Level::kWarn, format, args...);
}
template <class... Args>
void Errorf(const context::Context& ctx, FormatAt format, const Args&... args) {
  Logf(ctx, Level::kError, format, args...);
}

// A new trace id: 32 lower-case hexadecimal digits, the unix time in seconds (8 digits), the
// process id modulo 65536 (4 digits) and 10 random bytes.
std::string GenerateTraceID();

}  // namespace confab::internal::log
