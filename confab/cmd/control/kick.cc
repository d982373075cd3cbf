/*
 * Gathers three lists of people, each with its own flag, into a single PUT that removes them from
 * the meeting. Run goes in steps: at least one entry, no more than the limit together, then each
 * list packed. Only when all of that holds is the merged list sent, so an entry that fails to pack
 * in one list stops the removal for the others too.
 */
#include "confab/cmd/control/kick.h"

#include "confab/internal/cmdutil/control_users_value.h"

namespace confab::cmd::control {

namespace cmdutil = internal::cmdutil;
namespace leaf = cmdutil::leaf;

namespace {

// Shared by the three lists, not granted to each: 10 users, 6 SIP and 4 telephone entries make 20
// and pass, one more makes 21 and fails.
constexpr std::size_t kMaxKicked = 20;
// The meeting-side instance of a SIP device and of a telephone caller.
constexpr std::int64_t kSipInstance = 9;
constexpr std::int64_t kPstnInstance = 0;

}  // namespace

leaf::Status KickOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // MarkFlagsOneRequired deals with flags, this with values: three lists that hold nothing end
  // here instead of sending an empty kick.
  if (Users.empty() && SipUsers.empty() && PstnUsers.empty()) {
    return leaf::Invalid("--users/--sip-users/--pstn-users, at least one of them is required");
  }
  // Counted as given: duplicates count before each list drops its own.
  const std::size_t total = Users.size() + SipUsers.size() + PstnUsers.size();
  if (total > kMaxKicked) {
    return leaf::Invalid(
        "the total number of --users/--sip-users/--pstn-users is too long, max is %d, got %d",
        kMaxKicked, total);
  }
  std::vector<cmdutil::ApiMeetingControlUser> kicked;
  // The braced list is built whole before the loop starts, so all three lists are packed even if
  // the first fails. The error returned is the first in this order: users, SIP, telephone.
  for (auto part :
       {cmdutil::PackageMeetingControlUsers("--users", Users),
        cmdutil::PackageMeetingControlSpecialUsers("--sip-users", SipUsers, kSipInstance),
        cmdutil::PackageMeetingControlSpecialUsers("--pstn-users", PstnUsers, kPstnInstance)}) {
    if (!part) return tl::unexpected(part.error());
    kicked.insert(kicked.end(), part->begin(), part->end());
  }
  // allow_rejoin is set on every request, true included, so the default is stated rather than left
  // to the service.
  return leaf::Call(*confab, "PUT", "/v1/real-control/meetings/{meeting_id}/kickout")
      .Path("meeting_id", "meeting-id", MeetingID)
      .BodyOperator()
      .Member("instanceid", 1)
      .Member("allow_rejoin", AllowRejoin)
      .Member("users", cmdutil::ControlUsersValue(kicked))
      .Send(cmd);
}

std::unique_ptr<platform::cli::Command> newKickCmd(internal::Confab& confab) {
  return leaf::New<KickOptions>(
      confab,
      {.name = "kick",
       .short_help = "kick meeting members out (in-meeting kick-out)",
       .api = cmdutil::StaticApiCmd("control_kick")},
      [](platform::cli::Command& cmd, KickOptions& o) {
        cmd.flags().AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
        cmd.flags().AddSwitch(&o.AllowRejoin, "allow-rejoin", true,
                              "allow kicked-out members to rejoin the meeting, default true. pass "
                              "--allow-rejoin=false to disallow rejoin");
        cmd.flags().AddList(
            &o.Users, "users", {},
            "user open_id list to kick out, not contains sip/pstn device, comma-separated or "
            "repeat "
            "the flag, the total number of --users/--sip-users/--pstn-users is max 20. eg. --users "
            "open_id1,open_id2 or --users open_id1 --users open_id2");
        cmd.flags().AddList(
            &o.SipUsers, "sip-users", {},
            "sip user ms_open_id list to kick out, comma-separated or repeat the flag, the total "
            "number of --users/--sip-users/--pstn-users is max 20. eg. --sip-users "
            "ms_open_id1,ms_open_id2 or --sip-users ms_open_id1 --sip-users ms_open_id2");
        cmd.flags().AddList(
            &o.PstnUsers, "pstn-users", {},
            "pstn user ms_open_id list to kick out, comma-separated or repeat the flag, the total "
            "number of --users/--sip-users/--pstn-users is max 20. eg. --pstn-users "
            "ms_open_id1,ms_open_id2 or --pstn-users ms_open_id1 --pstn-users ms_open_id2");
        cmd.MarkFlagsOneRequired({"users", "sip-users", "pstn-users"});
      });
}

}  // namespace confab::cmd::control
