/*
 * Casts the duration since the epoch for the unix counts, and takes month lengths from a table
 * that only a leap February bypasses.
 */
#include "platform/time/time.h"

namespace platform::time {

std::chrono::system_clock::time_point SystemNow() { return std::chrono::system_clock::now(); }

std::int64_t UnixSeconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

std::int64_t UnixMilliseconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table starts at index 0, so February 2025 reads kDays[1], 28; a month outside 1 to 12
  // would index outside it.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace platform::time
