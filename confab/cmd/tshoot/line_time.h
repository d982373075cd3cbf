// The local times that name the log files and start their lines, read back as instants.
//
// Threading: pure functions of the text and the process's local zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace confab::cmd::tshoot {

// The length of a line's leading time, "2026-03-12 14:00:05.123".
inline constexpr std::size_t kLineTimeLength = 23;

// Unix seconds of local midnight of "2026-03-12"; nothing unless the text is exactly a valid
// day in that form.
std::optional<std::int64_t> LocalDayStart(std::string_view day);

// Unix milliseconds of the local time "2026-03-12 14:00:05.123" at the start of `line`;
// nothing unless those 23 characters are exactly a valid time in that form.
std::optional<std::int64_t> LineTimeMillis(std::string_view line);

}  // namespace confab::cmd::tshoot
