/*
 * Builds the tables that map reply fields to the converters applied to them.
 */
#include "confab/cmd/report/shared.h"

namespace confab::cmd::report {

namespace utils = internal::utils;

Converters WaitingRoomConverters() {
  return {
      {"join_time", utils::TimestampConverter},
      {"left_time", utils::TimestampConverter},
      {"schedule_start_time", utils::TimestampConverter},
      {"schedule_end_time", utils::TimestampConverter},
      {"instanceid", utils::InstanceTypeConverter},
      {"user_name", utils::Base64DecodeConverter},
      {"subject", utils::Base64DecodeConverter},
  };
}

// Extends a fresh copy of the waiting-room table, so a field added there is converted for
// participants as well, while user_role stays out of the waiting-room output.
Converters ParticipantsConverters() {
  Converters converters = WaitingRoomConverters();
  converters.emplace("user_role", utils::MeetingUserRoleConverter);
  return converters;
}

}  // namespace confab::cmd::report
