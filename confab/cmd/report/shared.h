// What the report leaves share: the largest page they ask for, and what their readers see in
// place of raw values (local ISO 8601 times, client-kind and role labels, base64-encoded names
// decoded).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "confab/internal/utils/utils.h"

namespace confab::cmd::report {

inline constexpr std::int64_t kMaxPageSize = 100;

using Converters = std::map<std::string, internal::utils::FieldConverter>;

Converters WaitingRoomConverters();
// The waiting-room converters and the member's role.
Converters ParticipantsConverters();

}  // namespace confab::cmd::report
