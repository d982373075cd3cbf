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

}  // namespace confab::internal::utils
