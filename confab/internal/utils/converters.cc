/*
 * Turns JSON field values into readable text: codes into labels, times into ISO 8601, durations
 * into clock form and Base64 into its decoded bytes. All converters share one rule: a value they
 * cannot read is returned as it came. Numeric ones go through IntegerOf, so a number and a decimal
 * string are treated alike. The constants at the end only wrap functions when they are initialised
 * and look nothing up, so they do not depend on the label tables being built first.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "confab/internal/utils/enumerate/enumerate.h"
#include "confab/internal/utils/utils.h"
#include "platform/crypto/base64.h"

namespace confab::internal::utils {
namespace {

using platform::json::Value;

// Read as seconds this lies beyond the year 5000, and read as milliseconds it falls in 1973, so
// ordinary present-day times in either unit land on the proper side.
constexpr std::int64_t kMillisecondsFrom = 100000000000;

}  // namespace

// Numbers are cut toward zero: 3.9 gives 3 and -3.9 gives -3. For strings the leading decimal
// integer counts, so "12abc" gives 12, while "" and "abc" give nothing.
std::optional<std::int64_t> IntegerOf(const Value& value) {
  if (std::optional<double> number = value.number()) {
    // Bounded first, so that the conversion is defined for every double.
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(*number, -kLimit, kLimit)));
  }
  const std::string* text = value.if_string();
  if (text == nullptr) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text->c_str(), &end, 10);
  if (end == text->c_str() || errno == ERANGE) return std::nullopt;
  return parsed;
}

// An integer missing from the table becomes the table's fallback label; only a value that is no
// integer at all passes through unchanged.
FieldConverter intEnumConverter(std::function<std::string(std::int64_t)> name) {
  return [name = std::move(name)](const Value& value) {
    auto code = IntegerOf(value);
    return code ? Value(name(*code)) : value;
  };
}

FieldConverter stringEnumConverter(std::function<std::string(std::string_view)> name) {
  return [name = std::move(name)](const Value& value) {
    const std::string* text = value.if_string();
    return text != nullptr ? Value(name(*text)) : value;
  };
}

// 1700000000000 is above the bound and becomes 1700000000 seconds, while exactly 100000000000 is
// still taken as seconds. Zero yields an empty string.
Value TimestampConverter(const Value& value) {
  auto time = IntegerOf(value);
  if (!time) return value;
  std::int64_t seconds = *time;
  if (seconds > kMillisecondsFrom) seconds /= 1000;
  return Value(TimeStampToISO8601(seconds));
}

// The input is in milliseconds and the remainder is dropped: 90500 becomes 90 seconds and then
// "01:30".
Value DurationToHMS(const Value& value) {
  auto milliseconds = IntegerOf(value);
  if (!milliseconds) return value;
  return Value(durationSecondsToHMS(*milliseconds / 1000));
}

// The URL-safe alphabet is tried only after the standard one fails, and text that neither accepts
// stays as it was.
Value Base64DecodeConverter(const Value& value) {
  const std::string* text = value.if_string();
  if (text == nullptr) return value;
  auto decoded = platform::crypto::DecodeBase64(*text);
  if (!decoded)
    decoded = platform::crypto::DecodeBase64(*text, platform::crypto::Base64Alphabet::kUrlSafe);
  return decoded ? Value(std::move(*decoded)) : value;
}

const FieldConverter InstanceTypeConverter = intEnumConverter(enumerate::InstanceTypeName);
const FieldConverter RecordTypeConverter = intEnumConverter(enumerate::RecordTypeName);
const FieldConverter RecordStateConverter = intEnumConverter(enumerate::RecordStateName);
const FieldConverter RecordAudioDetectConverter =
    intEnumConverter(enumerate::RecordAudioDetectName);
const FieldConverter MeetingTypeConverter = intEnumConverter(enumerate::MeetingTypeName);
const FieldConverter MeetingRecurringTypeConverter =
    intEnumConverter(enumerate::MeetingRecurringTypeName);
const FieldConverter MeetingRecurringUntilTypeConverter =
    intEnumConverter(enumerate::MeetingRecurringUntilTypeName);
const FieldConverter MeetingUserRoleConverter = intEnumConverter(enumerate::MeetingUserRoleName);
const FieldConverter MeetingJoinTypeConverter = intEnumConverter(enumerate::MeetingJoinTypeName);
const FieldConverter ShowAllSubMeetingsConverter =
    intEnumConverter(enumerate::ShowAllSubMeetingsName);
const FieldConverter MeetingStatusConverter = stringEnumConverter(enumerate::MeetingStatusName);
const FieldConverter MeetingUserJoinRoleConverter =
    stringEnumConverter(enumerate::MeetingUserJoinRoleName);
const FieldConverter MeetingStatusInSearchConverter =
    stringEnumConverter(enumerate::MeetingStatusInSearchName);
const FieldConverter DurationConverter = DurationToHMS;

}  // namespace confab::internal::utils
