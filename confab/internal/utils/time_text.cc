/*
 * Converts between ISO 8601 text and Unix seconds, formats durations and limits the length of text
 * values. Parsing moves a small cursor over fixed-width fields, checks their ranges, counts the
 * days since 1970 and subtracts the written offset, so it does not depend on the machine's time
 * zone. Formatting does depend on it: it shows local time with the local offset.
 */
#include <cstdio>
#include <ctime>

#include "confab/internal/utils/utils.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "platform/time/time.h"

namespace confab::internal::utils {
namespace {

constexpr std::string_view kSupportedFormats =
    "YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z for UTC)";

// Reads fixed-width fields of a date and time, left to right.
class Reader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  // The position moves only after all the digits have been read, so a failed call consumes
  // nothing. Parse relies on this when it reads a fraction until the first character that is not a
  // digit.
  std::optional<int> Digits(std::size_t count) {
    if (at_ + count > text_.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (!platform::text::IsAsciiDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return value;
  }
  // Consumes the character only on a match, which lets Parse try '.', ',', 'Z', '+' and '-' in
  // turn at the same place.
  bool Literal(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Rounds down for negative years too, where plain division would round toward zero.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Days before the month, counted from March: March gives 2 / 5 = 0 and April gives 155 / 5 = 31.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days. For 1970-01-01 the year becomes 1969, era 4, with day
  // 135080 of that era; 4 * 146097 + 135080 is 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Unix seconds of one of the two accepted forms, or nothing.
std::optional<std::int64_t> Parse(std::string_view text, bool with_seconds) {
  Reader in(text);
  auto year = in.Digits(4);
  if (!year || !in.Literal('-')) return std::nullopt;
  auto month = in.Digits(2);
  if (!month || !in.Literal('-')) return std::nullopt;
  auto day = in.Digits(2);
  if (!day || !in.Literal('T')) return std::nullopt;
  auto hour = in.Digits(2);
  if (!hour || !in.Literal(':')) return std::nullopt;
  auto minute = in.Digits(2);
  if (!minute) return std::nullopt;
  int second = 0;
  if (with_seconds) {
    if (!in.Literal(':')) return std::nullopt;
    auto read = in.Digits(2);
    if (!read) return std::nullopt;
    second = *read;
    // A fraction needs at least one digit and is then dropped, so "05.999" counts as 5 seconds.
    if (in.Literal('.') || in.Literal(',')) {
      if (!in.Digits(1)) return std::nullopt;
      while (in.Digits(1)) {
      }
    }
  }
  int offset = 0;
  // An offset is required, either an upper-case 'Z' or a sign with hours and minutes; text without
  // one is refused.
  if (!in.Literal('Z')) {
    int sign = 0;
    if (in.Literal('+')) {
      sign = 1;
    } else if (in.Literal('-')) {
      sign = -1;
    } else {
      return std::nullopt;
    }
    auto offset_hours = in.Digits(2);
    if (!offset_hours || !in.Literal(':')) return std::nullopt;
    auto offset_minutes = in.Digits(2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    offset = sign * (*offset_hours * 3600 + *offset_minutes * 60);
  }
  if (!in.AtEnd()) return std::nullopt;
  // The month is checked before it is passed to DaysInMonth. Hour 24 and second 60 are refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > platform::time::DaysInMonth(*year, *month) ||
      *hour > 23 || *minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days =
      DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // Subtracting the offset gives UTC: 2024-01-01T08:00+08:00 becomes midnight UTC, 1704067200.
  return days * 86400 + *hour * 3600 + *minute * 60 + second - offset;
}

}  // namespace

tl::expected<std::int64_t, exception::ConfabError> ISO8601ToTimeStamp(std::string_view text) {
  // After the minutes one form needs ':' and the other an offset, so at most one of them can match
  // and the order does not affect the result.
  for (bool with_seconds : {true, false}) {
    if (auto seconds = Parse(text, with_seconds)) return *seconds;
  }
  return tl::unexpected(exception::ErrInvalidArgs.With(
      "failed to parse time format: %s, supported formats: %s", text, kSupportedFormats));
}

std::string TimeStampToISO8601(std::int64_t unix_seconds) {
  // Zero stands for "no time", so the epoch itself is shown as empty text.
  if (unix_seconds == 0) return "";
  const auto seconds = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = text;
  const long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  // The sign is taken off first so that both parts print as positive numbers: -12600 gives
  // "-03:30".
  const long magnitude = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return out + text;
}

// 59 gives "00:59" and 3661 gives "01:01:01". Hours do not roll over into days, so 360000 gives
// "100:00:00".
std::string durationSecondsToHMS(std::int64_t seconds) {
  const long long h = seconds / 3600;
  const long long m = (seconds % 3600) / 60;
  const long long s = seconds % 60;
  char text[64];
  if (h <= 0) {
    std::snprintf(text, sizeof text, "%02lld:%02lld", m, s);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", h, m, s);
  }
  return text;
}

tl::expected<void, exception::ConfabError> CharacterLimit(const std::string& flag_name,
                                                          std::string_view value,
                                                          std::int64_t limit) {
  std::int64_t count = 0;
  // Counts decoded UTF-8 units, not bytes, so three Chinese characters count as 3 and not 9. An
  // invalid byte counts as one and moves the position by one, which keeps the loop advancing.
  for (std::size_t at = 0; at < value.size(); ++count) {
    const platform::text::Utf8Unit unit = platform::text::DecodeUtf8(value, at);
    at += unit.valid ? unit.length : 1;
  }
  // The limit is inclusive: a value of exactly that many characters passes.
  if (count > limit) {
    return tl::unexpected(exception::ErrInvalidArgs.With(
        "flag:%s, character limit exceeded, limit: %d, actual: %d", flag_name, limit, count));
  }
  return {};
}

}  // namespace confab::internal::utils
