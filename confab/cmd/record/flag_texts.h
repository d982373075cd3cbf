// Help texts and limits that several leaves of the group "record" share.
#pragma once

#include <cstdint>

namespace confab::cmd::record {

// Gives the "record" commands one wording for their flags and one page size limit, which serves as
// both the default and the maximum.
inline constexpr std::int64_t kMaxPageSize = 30;

inline constexpr const char* kStartHelp =
    "query start time (ISO 8601, e.g. 2026-03-12T14:00+08:00)";
inline constexpr const char* kEndHelp = "query end time (ISO 8601, e.g. 2026-03-12T14:00+08:00)";
inline constexpr const char* kPageHelp =
    "page number, starting from 1, (deprecated, use --page-token instead)";
// The 30 is written out by hand here, so it must be changed together with kMaxPageSize.
inline constexpr const char* kPageSizeHelp = "page size, default 30, max 30";
inline constexpr const char* kPageTokenHelp = "page token for pagination";
inline constexpr const char* kRecordFileIdHelp = "record file id (required)";
// The word "required" is only text; the command enforces it with MarkRequired.
inline constexpr const char* kMeetingRecordIdHelp = "meeting record id (required)";
inline constexpr const char* kMeetingIdHelp = "meeting id";

}  // namespace confab::cmd::record
