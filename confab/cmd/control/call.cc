/*
 * Turns a meeting id and a list of open ids into one POST that calls those people into the
 * meeting. newCallCmd binds the flags to the fields of a CallOptions; Run then checks the list,
 * packs it and sends it, so a list that fails to pack ends the run with no request made.
 */
#include "confab/cmd/control/call.h"

#include "confab/internal/cmdutil/control_users_value.h"

namespace confab::cmd::control {

namespace cmdutil = internal::cmdutil;
namespace leaf = cmdutil::leaf;

leaf::Status CallOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // The parser lets an empty value of the required flag through.
  if (Users.empty()) return leaf::Invalid("--users is required");
  // The flag's name goes along with the list, and a failure comes back as this command's own error
  // before the call is built.
  auto users = cmdutil::PackageMeetingControlUsers("--users", Users);
  if (!users) return tl::unexpected(users.error());
  return leaf::Call(*confab, "POST", "/v1/meetings/{meeting_id}/batch-call")
      .Path("meeting_id", "meeting-id", MeetingID)
      .BodyOperator()
      .Member("users", cmdutil::ControlUsersValue(*users))
      .Send(cmd);
}

std::unique_ptr<platform::cli::Command> newCallCmd(internal::Confab& confab) {
  return leaf::New<CallOptions>(
      confab,
      {.name = "call",
       .short_help = "call meeting members (in-meeting invite call)",
       .api = cmdutil::StaticApiCmd("control_call")},
      [](platform::cli::Command& cmd, CallOptions& o) {
        cmd.flags().AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
        cmd.flags()
            .AddList(&o.Users, "users", {},
                     "user open_id list to call, comma-separated or repeat the flag, max 20eg. "
                     "--users open_id1,open_id2 or --users open_id1 --users open_id2 (required)")
            .MarkRequired();
      });
}

}  // namespace confab::cmd::control
