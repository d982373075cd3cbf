// The signing-time form of the request signature: four digits of year, two each of month and
// day, "T", two each of hour, minute and second, and "Z", always in UTC
// ("20240307T091530Z").
//
// Threading: pure functions, safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace inkwell::core {

using SigningTime = std::chrono::sys_seconds;

// `time` in the date form. Years outside 0 to 9999 cannot be written in four digits and are
// clamped to that range.
std::string FormatSdkDate(SigningTime time);

// The time a text in the date form names, or nothing when the text is not exactly in that
// form or names no real calendar time (month 13, 30 February, hour 24 and the like).
std::optional<SigningTime> ParseSdkDate(std::string_view text);

}  // namespace inkwell::core
