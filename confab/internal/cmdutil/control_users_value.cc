/*
 * Turns the control users into JSON objects in the order given, keeping repeats; an empty list
 * gives an empty array, so the caller needs no special case.
 */
#include "confab/internal/cmdutil/control_users_value.h"

namespace confab::internal::cmdutil {

platform::json::Value ControlUsersValue(const std::vector<ApiMeetingControlUser>& users) {
  platform::json::Array values;
  for (const ApiMeetingControlUser& user : users) {
    values.emplace_back(platform::json::Object{{"to_operator_id", user.ToOperatorId},
                                               {"to_operator_id_type", user.ToOperatorIdType},
                                               {"instanceid", user.InstanceId}});
  }
  return values;
}

}  // namespace confab::internal::cmdutil
