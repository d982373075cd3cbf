// The calendar rules and the wall clock the programs share: days in a month of the Gregorian
// calendar, the current time, and a time as whole unix seconds or milliseconds (counted from
// 1970-01-01 00:00:00 UTC, rounded toward zero). A Clock is how code that must be testable reads
// the time: it is given one, and SystemNow unless a test sets another.
//
// Threading: pure functions; SystemNow may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform::time {

using Clock = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point SystemNow();

std::int64_t UnixSeconds(std::chrono::system_clock::time_point at);
std::int64_t UnixMilliseconds(std::chrono::system_clock::time_point at);

// Divisible by 4, except the centuries not divisible by 400.
bool IsLeapYear(int year);

// The days of `month` (1 to 12) in `year`.
int DaysInMonth(int year, int month);

}  // namespace platform::time
