#include "confab/cmd/meeting/invitees_modify.h"

#include "confab/cmd/meeting/schedule.h"

namespace confab::cmd::meeting {
namespace {

namespace leaf = internal::cmdutil::leaf;

constexpr const char* kChangeHelp =
    "new invitee open_id list, comma-separated or repeat the flag, max 100eg. --invitees "
    "open_id1,open_id2 or --invitees open_id1 --invitees open_id2 (required)";
constexpr const char* kReplaceHelp =
    "new invitee open_id list, comma-separated or repeat the flag, leave empty to remove all "
    "invitees, max 100eg. --invitees open_id1,open_id2 or --invitees open_id1 --invitees open_id2";

// Adds or removes: the list goes under `list_key` of the modify-invitees body.
leaf::Status ModifyInvitees(internal::Confab& confab, platform::cli::Command& cmd,
                            const std::string& meeting_id, const std::vector<std::string>& ids,
                            const std::string& list_key) {
  if (ids.empty()) return leaf::Invalid("--invitees is required");
  auto invitees = InviteesOf(ids);
  if (!invitees) return tl::unexpected(invitees.error());
  leaf::Call call(confab, "PUT", "/v1/meetings/{meeting_id}/modify-invitees");
  call.Path("meeting_id", "meeting-id", meeting_id)
      .BodyOperator()
      .Member("instanceid", 1)
      .Records(list_key, std::move(*invitees));
  return call.Send(cmd);
}

// The flags meeting-id (required) and invitees, required unless `list_help` is the replace one.
template <class O>
void BindInviteesFlags(platform::cli::Command& cmd, O& o, const char* list_help) {
  cmd.flags().AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
  auto& list = cmd.flags().AddList(&o.Invitees, "invitees", {}, list_help);
  if (list_help == kChangeHelp) list.MarkRequired();
}

}  // namespace

leaf::Status InviteesAddOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  return ModifyInvitees(*confab, cmd, MeetingID, Invitees, "add_invitees");
}

leaf::Status InviteesRemoveOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  return ModifyInvitees(*confab, cmd, MeetingID, Invitees, "delete_invitees");
}

leaf::Status InviteesReplaceOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  auto invitees = InviteesOf(Invitees);
  if (!invitees) return tl::unexpected(invitees.error());
  leaf::Call call(*confab, "PUT", "/v1/meetings/{meeting_id}/invitees");
  call.Path("meeting_id", "meeting-id", MeetingID)
      .Member("meeting_id", MeetingID)
      .BodyUserid()
      .Records("invitees", std::move(*invitees));
  return call.Send(cmd);
}

std::unique_ptr<platform::cli::Command> newInviteesAddCmd(internal::Confab& confab) {
  return leaf::New<InviteesAddOptions>(
      confab,
      {.name = "invitees-add",
       .short_help = "add meeting invitees",
       .api = internal::cmdutil::StaticApiCmd("meeting_invite_add")},
      [](platform::cli::Command& cmd, InviteesAddOptions& o) {
        BindInviteesFlags(cmd, o, kChangeHelp);
      });
}

std::unique_ptr<platform::cli::Command> newInviteesRemoveCmd(internal::Confab& confab) {
  return leaf::New<InviteesRemoveOptions>(
      confab,
      {.name = "invitees-remove",
       .short_help = "remove meeting invitees",
       .api = internal::cmdutil::StaticApiCmd("meeting_invite_remove")},
      [](platform::cli::Command& cmd, InviteesRemoveOptions& o) {
        BindInviteesFlags(cmd, o, kChangeHelp);
      });
}

std::unique_ptr<platform::cli::Command> newInviteesReplaceCmd(internal::Confab& confab) {
  return leaf::New<InviteesReplaceOptions>(
      confab,
      {.name = "invitees-replace",
       .short_help = "replace meeting invitees",
       .api = internal::cmdutil::StaticApiCmd("meeting_invite_replace")},
      [](platform::cli::Command& cmd, InviteesReplaceOptions& o) {
        BindInviteesFlags(cmd, o, kReplaceHelp);
      });
}

}  // namespace confab::cmd::meeting
