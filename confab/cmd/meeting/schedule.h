// What the "create" and "update" commands of the meeting group share: the settings object, the
// recurring rule, the invitee list and the output options of a scheduled meeting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/cmdutil/leaf/leaf.h"
#include "confab/internal/exception/exception.h"
#include "platform/cli/command.h"
#include "platform/json/value.h"

namespace confab::cmd::meeting {

// The settings flags as both records hold them.
struct SettingsFlags {
  std::int64_t OnlyUserJoinType = 0;
  bool AutoInWaitingRoom = false;
  std::int64_t WaterMarkType = 0;
  bool AudioWatermark = false;
  std::string AutoRecordType;
  bool AutoASR = false;
};

// The flags join-type, waiting-room, water-mark-type, audio-watermark, auto-record-type and
// auto-asr, bound to the record's fields.
template <class O>
void BindSettingsFlags(platform::cli::Command& cmd, O& o, std::string auto_asr_help) {
  auto& flags = cmd.flags();
  flags.AddInteger(&o.OnlyUserJoinType, "join-type", 0,
                   "join restriction: 1-all members, 2-invited only, 3-internal only");
  flags.AddSwitch(&o.AutoInWaitingRoom, "waiting-room", false, "enable waiting room");
  flags.AddInteger(&o.WaterMarkType, "water-mark-type", 2,
                   "text watermark: 0=single row, 1=double row, 2=off");
  flags.AddSwitch(&o.AudioWatermark, "audio-watermark", false, "audio watermark");
  flags.AddText(&o.AutoRecordType, "auto-record-type", "none",
                "auto record when host joins: none=off, local=local recording, cloud=cloud "
                "recording");
  flags.AddSwitch(&o.AutoASR, "auto-asr", false, std::move(auto_asr_help));
}

template <class O>
SettingsFlags SettingsOf(const O& o) {
  return {o.OnlyUserJoinType, o.AutoInWaitingRoom, o.WaterMarkType,
          o.AudioWatermark,   o.AutoRecordType,    o.AutoASR};
}

// The settings object: each setting whose flag is set or given, as the service names it; empty
// when there is none to send.
platform::json::Object SettingsObject(const platform::cli::Command& cmd,
                                      const SettingsFlags& settings);

// The recurring rule: until_type, until_count and recurring_type, and until_date (unix seconds,
// a number) when `until_date` is not empty; refused with "--until-date format error: <why>".
tl::expected<platform::json::Object, internal::exception::ConfabError> RecurringRule(
    std::int64_t until_type, std::int64_t until_count, std::int64_t recurring_type,
    const std::string& until_date);

// The invitee list of `open_ids` under the flag label "--invitees": one object {"userid"} per
// distinct id, refused for an empty id or more than 100 distinct ones.
tl::expected<std::vector<internal::cmdutil::ApiInviteesUser>, internal::exception::ConfabError>
InviteesOf(const std::vector<std::string>& open_ids);

// The output options of a scheduled meeting: times and the join type converted, then the hints
// about settings the user's enterprise has locked.
std::vector<internal::output::Option> ScheduleOutput();

}  // namespace confab::cmd::meeting
