/*
 * Builds the names of the daily log files and reads dates and continuation numbers back out of a
 * folder listing. LogFileName writes the form that findLastSeq and cleanup take apart, so a change
 * to the prefix, the ten-character date or the suffix has to be made for all of them. Age is
 * judged by the date in the name, not by the file's own times. Nothing is kept between calls; each
 * one lists the folder again.
 */
#include "confab/internal/log/log_files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/text/ascii.h"
#include "platform/time/time.h"

namespace confab::internal::log {
namespace {

constexpr std::size_t kDateLength = 10;

// The unix time of midnight UTC of a "YYYY-MM-DD" date, or nothing when it is not one.
std::optional<std::int64_t> ParseDate(std::string_view text) {
  // The length is tested first, which keeps the fixed positions used below in range.
  if (text.size() != kDateLength || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!platform::text::IsAsciiDigit(text[i])) return std::nullopt;
  }
  const auto number = [&](std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  // The month is tested before the day, so DaysInMonth is asked about months 1 to 12 only.
  if (month < 1 || month > 12 || day < 1 || day > platform::time::DaysInMonth(year, month))
    return std::nullopt;
  std::tm midnight{};
  midnight.tm_year = year - 1900;
  midnight.tm_mon = month - 1;
  midnight.tm_mday = day;
  return static_cast<std::int64_t>(::timegm(&midnight));
}

// The continuation number of a name's rest after "confab-<date>": ".log" is 0, ".<n...>.log"
// is the number that the text between begins with.
std::optional<int> SeqOf(std::string_view rest) {
  if (rest == kLogSuffix) return 0;
  // The size test also keeps the length computed for `between` from wrapping below zero.
  if (rest.size() < 1 + kLogSuffix.size() || rest.front() != '.' || !rest.ends_with(kLogSuffix)) {
    return std::nullopt;
  }
  const std::string_view between = rest.substr(1, rest.size() - 1 - kLogSuffix.size());
  if (between.empty() || !platform::text::IsAsciiDigit(between.front())) return std::nullopt;
  // ".12.log" gives 12, ".3-old.log" gives 3 and ".x.log" gives nothing.
  long long value = 0;
  for (std::size_t i = 0; i < between.size() && platform::text::IsAsciiDigit(between[i]); ++i) {
    value = value * 10 + (between[i] - '0');
    // Tested after each digit, so a long run of digits overflows neither `value` nor the cast to
    // int.
    if (value > 1'000'000'000) return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

std::string LocalDate(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

std::string LogFileName(const std::string& date, int seq) {
  std::string name = std::string(kLogPrefix) + date;
  if (seq > 0) name += "." + std::to_string(seq);
  return name + std::string(kLogSuffix);
}

int findLastSeq(const std::string& folder, const std::string& date) {
  auto entries = platform::fs::ListFolder(folder);
  if (!entries) return 0;
  const std::string start = std::string(kLogPrefix) + date;
  int last = 0;
  for (const auto& entry : *entries) {
    if (entry.is_folder || !std::string_view(entry.name).starts_with(start)) continue;
    if (auto seq = SeqOf(std::string_view(entry.name).substr(start.size()))) {
      last = std::max(last, *seq);
    }
  }
  return last;
}

void cleanup(const std::string& folder, std::chrono::system_clock::time_point now) {
  auto entries = platform::fs::ListFolder(folder);
  if (!entries) return;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm limit{};
  ::localtime_r(&seconds, &limit);
  // The day may fall to zero or below; mktime carries it into the month before: 3 March becomes
  // day -4, which is 24 February in a year of 28 days.
  limit.tm_mday -= 7;
  // Lets mktime find out whether daylight saving time holds on the earlier day, so the clock time
  // stays the same across a change.
  limit.tm_isdst = -1;
  const std::int64_t limit_seconds = static_cast<std::int64_t>(std::mktime(&limit));

  std::vector<std::pair<std::int64_t, std::string>> dated;
  for (const auto& entry : *entries) {
    const std::string_view name = entry.name;
    if (entry.is_folder || !name.starts_with(kLogPrefix) || !name.ends_with(kLogSuffix)) continue;
    const std::string_view rest = name.substr(kLogPrefix.size());
    if (rest.size() < kDateLength) continue;
    if (auto date = ParseDate(rest.substr(0, kDateLength))) dated.emplace_back(*date, entry.name);
  }
  std::sort(dated.begin(), dated.end());
  for (const auto& [date, name] : dated) {
    // With UTC as local time and now 12 March 14:00, the limit is 5 March 14:00: the file of 5
    // March goes, that of 6 March stays.
    if (date < limit_seconds) (void)platform::fs::RemoveFile(folder + "/" + name);
  }
}

}  // namespace confab::internal::log
