// Reshaping the service's JSON answers before they are printed, and the conversions between the
// time forms of the command line, the service and the output.
//
// The transforms take JSON text and give JSON text: they decode it into generic values (numbers
// as doubles), change them and encode them compactly with object members in byte order of their
// keys. Whatever they cannot read they give back unchanged; they never fail.
//
// Levels: the top-level value is at level 0, and the members of an object and the elements of an
// array at level L are at level L + 1. A transform with depth d works only on objects and arrays
// below level d; values at level d or deeper stay exactly as they are.
//
// Field names: a name without "." is a plain name and matches a member of that name in every
// object worked on. A name with "." is a path of member names from the top-level value down;
// arrays on the way are passed through (each element followed, no part used up).
//
// Threading: pure functions (TimeStampToISO8601 reads the machine's local zone).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"
#include "platform/json/value.h"

namespace confab::internal::utils {

using FieldConverter = std::function<platform::json::Value(const platform::json::Value&)>;

// Every member named by a plain name gets the converter's result (which is not looked into
// further); then each path's member, when it exists, gets its converter's result, whatever the
// depth.
std::string ConvertFields(std::string_view json, int depth,
                          const std::map<std::string, FieldConverter>& converters);

// Keeps members named by a plain name or a path, and the members on the way to them; removes
// every other member of the objects worked on.
std::string KeepFields(std::string_view json, int depth, const std::vector<std::string>& fields);

// Removes every member named by a plain name or a path.
std::string DeleteFields(std::string_view json, int depth, const std::vector<std::string>& fields);

// Removes from the array under `list_key` the objects whose start lies before `window_start` or
// whose end lies after `window_end` (unix seconds; 0 means no bound, and so does a missing or
// zero time in the object), and sets "meeting_number", when present, to the count kept.
std::string FilterMeetingsByTimeRange(std::string_view json, const std::string& list_key,
                                      const std::string& start_key, const std::string& end_key,
                                      std::int64_t window_start, std::int64_t window_end);

// Unix seconds of "2026-03-12T14:00:05+08:00" (fraction of a second allowed, "Z" for UTC) or of
// the same without seconds; the zone is required. Fails with code 1000.
tl::expected<std::int64_t, exception::ConfabError> ISO8601ToTimeStamp(std::string_view text);

// "2026-03-12T14:00:05+08:00" in the machine's local zone ("Z" when its offset is zero); empty
// for 0.
std::string TimeStampToISO8601(std::int64_t unix_seconds);

// "MM:SS" below an hour, else "HH:MM:SS".
std::string durationSecondsToHMS(std::int64_t seconds);

// Fails with code 1000 when `value` has more than `limit` characters (code points; each byte of
// an invalid UTF-8 sequence counts as one).
tl::expected<void, exception::ConfabError> CharacterLimit(const std::string& flag_name,
                                                          std::string_view value,
                                                          std::int64_t limit);

// Eleven ASCII digits, the first "1" and the second "3" to "9"; else code 1000.
tl::expected<void, exception::ConfabError> ValidatePhone(std::string_view phone);
// At most 100 bytes, an "@" with text on both sides, no quoted local part, no ".." before the
// "@", no address literal after it, and the address pattern; else code 1000 naming the failed
// check.
tl::expected<void, exception::ConfabError> ValidateEmail(std::string_view email);

struct FileInfo {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string md5;     // 32 lower-case hexadecimal digits
};

// The size and digests of the file at `path`; the failure to read it passes through.
tl::expected<FileInfo, exception::Error> CalcFileInfo(const std::string& path);

// Field converters: each replaces the values it handles and gives every other value back
// unchanged.

// A number cut toward zero, or a text read as a decimal integer at its start (leading blanks
// and a sign allowed, the rest ignored), becomes the label of that integer.
FieldConverter intEnumConverter(std::function<std::string(std::int64_t)> name);
// A text becomes its label.
FieldConverter stringEnumConverter(std::function<std::string(std::string_view)> name);

// A unix time in seconds or, above 100000000000, milliseconds becomes its ISO 8601 text.
platform::json::Value TimestampConverter(const platform::json::Value& value);
// Milliseconds become a clock text ("01:01", "01:02:05").
platform::json::Value DurationToHMS(const platform::json::Value& value);
// A text in standard base64, else URL-safe base64, becomes the decoded text.
platform::json::Value Base64DecodeConverter(const platform::json::Value& value);

extern const FieldConverter InstanceTypeConverter;
extern const FieldConverter RecordTypeConverter;
extern const FieldConverter RecordStateConverter;
extern const FieldConverter RecordAudioDetectConverter;
extern const FieldConverter MeetingTypeConverter;
extern const FieldConverter MeetingRecurringTypeConverter;
extern const FieldConverter MeetingRecurringUntilTypeConverter;
extern const FieldConverter MeetingUserRoleConverter;
extern const FieldConverter MeetingJoinTypeConverter;
extern const FieldConverter ShowAllSubMeetingsConverter;
extern const FieldConverter MeetingStatusConverter;
extern const FieldConverter MeetingUserJoinRoleConverter;
extern const FieldConverter MeetingStatusInSearchConverter;
extern const FieldConverter DurationConverter;

// The integer of a JSON value as the converters read it: a number cut toward zero (bounded to
// the 64-bit range), or the decimal integer at the start of a text; nothing otherwise.
std::optional<std::int64_t> IntegerOf(const platform::json::Value& value);

}  // namespace confab::internal::utils
