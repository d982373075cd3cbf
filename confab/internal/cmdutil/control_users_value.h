// In-meeting control users as the JSON array a request body carries.
#pragma once

#include <vector>

#include "confab/internal/cmdutil/cmdutil.h"
#include "platform/json/value.h"

namespace confab::internal::cmdutil {

// One object per user with every key present: to_operator_id (text), to_operator_id_type and
// instanceid (numbers).
platform::json::Value ControlUsersValue(const std::vector<ApiMeetingControlUser>& users);

}  // namespace confab::internal::cmdutil
