/*
 * Builds the table from field name to converter afresh on each call and returns it by value, so a
 * command can add its own entries without changing what another one gets.
 */
#include "confab/cmd/meeting/converters.h"

namespace confab::cmd::meeting {

std::map<std::string, internal::utils::FieldConverter> MeetingConverters() {
  namespace utils = internal::utils;
  return {
      {"start_time", utils::TimestampConverter},
      {"end_time", utils::TimestampConverter},
      {"until_date", utils::TimestampConverter},
      {"meeting_info_list.status", utils::MeetingStatusConverter},
      {"meeting_type", utils::MeetingTypeConverter},
      {"recurring_type", utils::MeetingRecurringTypeConverter},
      {"until_type", utils::MeetingRecurringUntilTypeConverter},
  };
}

}  // namespace confab::cmd::meeting
