/*
 * Sends one POST that cancels a meeting, with the sub-meeting id added only when one was given.
 * The flags fill a CancelOptions, and Run passes the meeting type on as it stands.
 */
#include "confab/cmd/meeting/cancel.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;

leaf::Status CancelOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "POST", "/v1/meetings/{meetingId}/cancel");
  call.Path("meetingId", "meeting-id", MeetingID)
      .BodyUserid()
      .Member("reason_code", 0)
      .Member("meetingId", MeetingID)
      .Member("meeting_type", MeetingType);
  // With --sub-meeting-id left out the key is not added to the body, rather than added as an empty
  // string. That is why the call is a named variable here and not one chain ending in Send.
  if (!SubMeetingID.empty()) call.Member("sub_meeting_id", SubMeetingID);
  return call.Send(cmd);
}

std::unique_ptr<platform::cli::Command> newCancelCmd(internal::Confab& confab) {
  return leaf::New<CancelOptions>(
      confab,
      {.name = "cancel",
       .short_help = "cancel meeting",
       .api = internal::cmdutil::StaticApiCmd("meeting_cancel")},
      [](platform::cli::Command& cmd, CancelOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
        flags.AddText(&o.SubMeetingID, "sub-meeting-id", "",
                      "sub-meeting ID for canceling a specific recurring meeting");
        flags.AddInteger(&o.MeetingType, "meeting-type", 0,
                         "meeting type: 0-normal/single sub-meeting, 1-entire recurring meeting");
      });
}

}  // namespace confab::cmd::meeting
