/*
 * Builds the request parts and output options of a scheduled meeting from plain flag values. The
 * functions keep no state: each returns a fresh object, or an error where a flag's text can be
 * refused, and the caller adds the result to its own call.
 */
#include "confab/cmd/meeting/schedule.h"

#include "confab/internal/utils/utils.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;

platform::json::Object SettingsObject(const platform::cli::Command& cmd,
                                      const SettingsFlags& settings) {
  platform::json::Object object;
  // Zero stands for no restriction chosen and is left out; only a positive join type is sent.
  if (settings.OnlyUserJoinType > 0) object["only_user_join_type"] = settings.OnlyUserJoinType;
  if (settings.AutoInWaitingRoom) object["auto_in_waiting_room"] = true;
  // The default 2, which the help calls off, is sent only when the flag is given.
  if (cmd.FlagChanged("water-mark-type")) {
    // Type 1 gives water_mark_type 1 and allow_screen_shared_watermark true; type 2 gives only
    // allow_screen_shared_watermark false.
    if (settings.WaterMarkType != 2) object["water_mark_type"] = settings.WaterMarkType;
    object["allow_screen_shared_watermark"] = settings.WaterMarkType != 2;
  }
  // These three go by whether the flag was given, not by its value, so an explicit false or "none"
  // still reaches the service.
  if (cmd.FlagChanged("audio-watermark")) object["audio_watermark"] = settings.AudioWatermark;
  if (cmd.FlagChanged("auto-record-type")) object["auto_record_type"] = settings.AutoRecordType;
  if (cmd.FlagChanged("auto-asr")) object["auto_asr"] = settings.AutoASR;
  return object;
}

tl::expected<platform::json::Object, internal::exception::ConfabError> RecurringRule(
    std::int64_t until_type, std::int64_t until_count, std::int64_t recurring_type,
    const std::string& until_date) {
  // All three numbers go in whichever until_type is chosen; only the date is optional.
  platform::json::Object rule{
      {"until_type", until_type}, {"until_count", until_count}, {"recurring_type", recurring_type}};
  if (!until_date.empty()) {
    auto date = leaf::ParseTimeFlag("--until-date", until_date);
    if (!date) return tl::unexpected(date.error());
    rule["until_date"] = *date;
  }
  return rule;
}

tl::expected<std::vector<internal::cmdutil::ApiInviteesUser>, internal::exception::ConfabError>
InviteesOf(const std::vector<std::string>& open_ids) {
  return internal::cmdutil::PackageApiInviteesUsers("--invitees", open_ids);
}

std::vector<internal::output::Option> ScheduleOutput() {
  namespace utils = internal::utils;
  return {internal::output::WithConvert({
              {"start_time", utils::TimestampConverter},
              {"end_time", utils::TimestampConverter},
              {"only_user_join_type", utils::MeetingJoinTypeConverter},
          }),
          internal::output::WithHints(internal::cmdutil::GenerateMeetingSettingsHints)};
}

}  // namespace confab::cmd::meeting
