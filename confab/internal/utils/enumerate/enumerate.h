// The label tables of the service's codes (client kinds, meeting types and states, roles, record
// states) and one lookup per table, which gives the table's fallback for a code it lacks.
//
// Threading: the tables are built once at start and never change; read them from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace confab::internal::utils::enumerate {

// Fallback "Unknown".
std::string InstanceTypeName(std::int64_t code);
std::string MeetingTypeName(std::int64_t code);
std::string MeetingRecurringTypeName(std::int64_t code);
std::string MeetingRecurringUntilTypeName(std::int64_t code);
std::string MeetingUserRoleName(std::int64_t code);
std::string RecordAudioDetectName(std::int64_t code);
std::string RecordStateName(std::int64_t code);
std::string RecordTypeName(std::int64_t code);
std::string MeetingStatusName(std::string_view code);
std::string MeetingStatusInSearchName(std::string_view code);
std::string MeetingUserJoinRoleName(std::string_view code);

// Fallback "unknown", in lower case.
std::string MeetingJoinTypeName(std::int64_t code);
std::string ShowAllSubMeetingsName(std::int64_t code);

// The labels of the settings locked by the enterprise whose bits (1, 2, 4, 8, in that order)
// are set in `mask`; other bits are ignored.
std::vector<std::string> CorpLockMaskNames(std::uint32_t mask);

}  // namespace confab::internal::utils::enumerate
