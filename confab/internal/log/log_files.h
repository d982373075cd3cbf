// Names and housekeeping of the daily log files. Internal to the logger.
//
// Threading: pure functions, apart from the folder they read and delete in.
#pragma once

#include <chrono>
#include <string>

namespace confab::internal::log {

inline constexpr std::string_view kLogPrefix = "confab-";
inline constexpr std::string_view kLogSuffix = ".log";

// The local date of `at` as year, month and day joined by hyphens.
std::string LocalDate(std::chrono::system_clock::time_point at);

// "confab-<date>.log" for the first file of the day, "confab-<date>.<seq>.log" after.
std::string LogFileName(const std::string& date, int seq);

// The highest continuation number among the files of `date` in `folder`: the plain file counts
// as 0, and so does a folder that cannot be listed.
int findLastSeq(const std::string& folder, const std::string& date);

// Deletes the log files (continuations included) whose date, read as midnight UTC, lies before
// the local time `now` minus 7 calendar days. Anything else is left alone, and failures are
// ignored.
void cleanup(const std::string& folder, std::chrono::system_clock::time_point now);

}  // namespace confab::internal::log
