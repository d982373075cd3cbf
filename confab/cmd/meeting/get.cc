/*
 * Fetches one meeting, by id from its own path or by code through a query on the meetings path.
 * Run picks the form, and newGetCmd names an API entry for each form, so a change in which flag
 * wins has to be made in both places.
 */
#include "confab/cmd/meeting/get.h"

#include "confab/cmd/meeting/converters.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

leaf::Status GetOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  if (MeetingID.empty() && MeetingCode.empty()) {
    return leaf::Invalid("--meeting-id or --meeting-code is empty");
  }
  // The id wins when both are given.
  const bool by_id = !MeetingID.empty();
  leaf::Call call(*confab, "GET", by_id ? "/v1/meetings/{meetingId}" : "/v1/meetings");
  // The two forms differ in their query as well: the id form adds instanceid and QueryOperator,
  // the code form QueryUserid and the code as FormatMeetingCode returns it.
  if (by_id) {
    call.Path("meetingId", "meeting-id", MeetingID).Query("instanceid", "1").QueryOperator();
  } else {
    call.QueryUserid().Query("meeting_code", internal::cmdutil::FormatMeetingCode(MeetingCode));
  }
  auto converters = MeetingConverters();
  // emplace leaves an existing key alone; it takes effect here because MeetingConverters has no
  // time_zone entry.
  converters.emplace("time_zone", utils::Base64DecodeConverter);
  return call.Send(cmd, {internal::output::WithConvert(std::move(converters))});
}

std::unique_ptr<platform::cli::Command> newGetCmd(internal::Confab& confab) {
  namespace cmdutil = internal::cmdutil;
  return leaf::New<GetOptions>(
      confab,
      {.name = "get",
       .short_help = "get meeting details",
       .api = cmdutil::FlagSwitch(
           "", {{cmdutil::WhenStringFlagSet("meeting-id"), "meeting_get_by_id"},
                {cmdutil::WhenStringFlagSet("meeting-code"), "meeting_get_by_code"}})},
      [](platform::cli::Command& cmd, GetOptions& o) {
        cmd.flags().AddText(&o.MeetingID, "meeting-id", "",
                            "meeting ID, higher priority than `meeting_code`");
        cmd.flags().AddText(&o.MeetingCode, "meeting-code", "", "meeting code");
        cmd.MarkFlagsOneRequired({"meeting-id", "meeting-code"});
      });
}

}  // namespace confab::cmd::meeting
