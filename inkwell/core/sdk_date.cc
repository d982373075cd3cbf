/*
 * Converts between a UTC second and its 16-character text. Formatting clamps the time first so
 * that the result fits the form; parsing checks the shape, then the ranges, then the calendar.
 * Within years 0 to 9999 a formatted time parses back to the same second.
 */
#include "inkwell/core/sdk_date.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/ascii.h"

namespace inkwell::core {
namespace {

// Only the length of this text, 16, is used.
constexpr std::string_view kForm = "YYYYMMDDTHHMMSSZ";

// The number written by `count` digits of `text` from `start`, or -1 when one is not a digit.
int Digits(std::string_view text, std::size_t start, std::size_t count) {
  // The caller must have checked the length. For "15" the value goes 0, 1, 15; no digits can yield
  // -1, so it is free to mean failure.
  int value = 0;
  for (std::size_t i = start; i < start + count; ++i) {
    if (!platform::text::IsAsciiDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string FormatSdkDate(SigningTime time) {
  using namespace std::chrono;
  constexpr auto kFirst = sys_days{year{0} / January / 1};
  // This is 23:59:59 on the last day of 9999.
  constexpr auto kLast = sys_days{year{9999} / December / 31} + days{1} - seconds{1};
  time = std::clamp<SigningTime>(time, kFirst, kLast);
  // Rounding down, not toward zero, keeps the clock part from going negative before 1970: one
  // second before the epoch is 23:59:59 of the day before.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  // Room for any int the compiler cannot rule out; the clamp above keeps the text at 16 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<SigningTime> ParseSdkDate(std::string_view text) {
  using namespace std::chrono;
  // The length test comes first, so the fixed positions read here and below exist.
  if (text.size() != kForm.size() || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
  const int y = Digits(text, 0, 4), mo = Digits(text, 4, 2), d = Digits(text, 6, 2);
  const int h = Digits(text, 9, 2), mi = Digits(text, 11, 2), s = Digits(text, 13, 2);
  // A -1 from Digits fails each lower bound. Month and day have no upper bound here because
  // date.ok() below knows month lengths and leap years.
  if (y < 0 || mo < 1 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace inkwell::core
