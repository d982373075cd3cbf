/*
 * Turns fixed-width local time texts into unix instants by checking them position by position.
 * Both public functions read the day through ReadDay, which takes its numbers from Field, and pass
 * the result to UnixSeconds for the zone conversion. Text of the wrong shape or with a number out
 * of range gives nothing rather than a corrected time.
 */
#include "confab/cmd/tshoot/line_time.h"

#include <ctime>

#include "platform/text/ascii.h"
#include "platform/time/time.h"

namespace confab::cmd::tshoot {
namespace {

// The number of `width` decimal digits at `at`, when all of them are digits and it lies within
// [low, high].
std::optional<int> Field(std::string_view text, std::size_t at, std::size_t width, int low,
                         int high) {
  // Reads text[at] to text[at + width - 1] without a bounds check, so callers test the length
  // first.
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!platform::text::IsAsciiDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

struct LocalTime {
  int year, month, day, hour = 0, minute = 0, second = 0;
};

std::optional<LocalTime> ReadDay(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = Field(text, 0, 4, 0, 9999);
  auto month = Field(text, 5, 2, 1, 12);
  if (!year || !month) return std::nullopt;
  // The day's upper bound depends on year and month, so those are settled first: "2026-02-29"
  // fails here because that February has 28 days.
  auto day = Field(text, 8, 2, 1, platform::time::DaysInMonth(*year, *month));
  if (!day) return std::nullopt;
  return LocalTime{*year, *month, *day};
}

// A local wall time that falls into a daylight-saving gap or overlap still gives one instant,
// the one the C library picks.
std::int64_t UnixSeconds(const LocalTime& at) {
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0: 2026-03-12 becomes 126, 2, 12. The -1 in
  // tm_isdst leaves it to mktime to find whether daylight-saving time applies.
  fields.tm_year = at.year - 1900;
  fields.tm_mon = at.month - 1;
  fields.tm_mday = at.day;
  fields.tm_hour = at.hour;
  fields.tm_min = at.minute;
  fields.tm_sec = at.second;
  fields.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&fields));
}

}  // namespace

std::optional<std::int64_t> LocalDayStart(std::string_view day) {
  // ReadDay looks at the first ten characters only, so a longer text must be refused here.
  if (day.size() != 10) return std::nullopt;
  auto read = ReadDay(day);
  if (!read) return std::nullopt;
  return UnixSeconds(*read);
}

std::optional<std::int64_t> LineTimeMillis(std::string_view line) {
  if (line.size() < kLineTimeLength) return std::nullopt;
  const std::string_view text = line.substr(0, kLineTimeLength);
  auto read = ReadDay(text);
  if (!read || text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != '.') {
    return std::nullopt;
  }
  auto hour = Field(text, 11, 2, 0, 23);
  auto minute = Field(text, 14, 2, 0, 59);
  auto second = Field(text, 17, 2, 0, 59);
  auto millis = Field(text, 20, 3, 0, 999);
  if (!hour || !minute || !second || !millis) return std::nullopt;
  read->hour = *hour;
  read->minute = *minute;
  read->second = *second;
  return UnixSeconds(*read) * 1000 + *millis;
}

}  // namespace confab::cmd::tshoot
