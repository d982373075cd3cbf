/*
 * Changes a meeting's invitees through two requests of different shape. Adding and removing share
 * ModifyInvitees and differ only in the body key that holds the list; replacing builds its own PUT
 * to another path. The three commands come from one template, NewChangeCmd, which tells replacing
 * apart by its record type. InviteesOf converts the ids in each case, and an error from it ends
 * the run before a call is built.
 */
#include "confab/cmd/meeting/invitees_modify.h"

#include <type_traits>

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
  // The empty list is refused here although the flag is marked required, since an empty value
  // passes the parser. For an add or a remove it would ask for no change.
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

// The command of record `O`: the flags meeting-id and invitees, both required except that
// replacing takes an empty list.
template <class O>
std::unique_ptr<platform::cli::Command> NewChangeCmd(internal::Confab& confab, const char* name,
                                                     const char* short_help, const char* api) {
  return leaf::New<O>(
      confab, {.name = name, .short_help = short_help, .api = internal::cmdutil::StaticApiCmd(api)},
      [](platform::cli::Command& cmd, O& o) {
        // Decided at compile time from O, so a new record type gets the required flag and
        // kChangeHelp unless it is named here.
        constexpr bool replace = std::is_same_v<O, InviteesReplaceOptions>;
        auto& flags = cmd.flags();
        flags.AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
        auto& list =
            flags.AddList(&o.Invitees, "invitees", {}, replace ? kReplaceHelp : kChangeHelp);
        if (!replace) list.MarkRequired();
      });
}

}  // namespace

leaf::Status InviteesAddOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  return ModifyInvitees(*confab, cmd, MeetingID, Invitees, "add_invitees");
}

leaf::Status InviteesRemoveOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  return ModifyInvitees(*confab, cmd, MeetingID, Invitees, "delete_invitees");
}

leaf::Status InviteesReplaceOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // An empty list is a valid request here: running invitees-replace with only --meeting-id asks
  // for a list of nobody, which clears the invitees. Adding the check that ModifyInvitees has
  // would take that away.
  auto invitees = InviteesOf(Invitees);
  if (!invitees) return tl::unexpected(invitees.error());
  leaf::Call call(*confab, "PUT", "/v1/meetings/{meeting_id}/invitees");
  // The meeting id goes both into the path and into the body, and the call takes BodyUserid where
  // ModifyInvitees takes BodyOperator and instanceid.
  call.Path("meeting_id", "meeting-id", MeetingID)
      .Member("meeting_id", MeetingID)
      .BodyUserid()
      .Records("invitees", std::move(*invitees));
  return call.Send(cmd);
}

std::unique_ptr<platform::cli::Command> newInviteesAddCmd(internal::Confab& confab) {
  return NewChangeCmd<InviteesAddOptions>(confab, "invitees-add", "add meeting invitees",
                                          "meeting_invite_add");
}

std::unique_ptr<platform::cli::Command> newInviteesRemoveCmd(internal::Confab& confab) {
  return NewChangeCmd<InviteesRemoveOptions>(confab, "invitees-remove", "remove meeting invitees",
                                             "meeting_invite_remove");
}

std::unique_ptr<platform::cli::Command> newInviteesReplaceCmd(internal::Confab& confab) {
  return NewChangeCmd<InviteesReplaceOptions>(confab, "invitees-replace",
                                              "replace meeting invitees", "meeting_invite_replace");
}

}  // namespace confab::cmd::meeting
