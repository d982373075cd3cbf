// The field converters the meeting group's reading commands share.
#pragma once

#include <map>
#include <string>

#include "confab/internal/utils/utils.h"

namespace confab::cmd::meeting {

// Times, the meeting status inside "meeting_info_list", and the meeting and recurring types,
// as get and list print them.
std::map<std::string, internal::utils::FieldConverter> MeetingConverters();

}  // namespace confab::cmd::meeting
