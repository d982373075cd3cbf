/*
 * Reads one page of a meeting's invitees and prints it. ChoosePosOrToken settles first whether to
 * page by token or by position, and the rest of the query follows from that choice.
 */
#include "confab/cmd/meeting/invitees_list.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;

leaf::Status InviteesOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/meetings/{meeting_id}/invitees");
  call.Path("meeting_id", "meeting-id", MeetingID).QueryUserid();
  // position holds whichever value was chosen, so its meaning depends on page_type: a token when
  // that is 1, otherwise a starting position. Both come from this one result, so keep them
  // together when changing either branch.
  const auto [position, page_type] = internal::cmdutil::ChoosePosOrToken(Pos, PageToken);
  call.Query("page_type", page_type);
  if (page_type == 1) {
    call.Query("page_token", position);
    // Checked only in this branch, so a page size that is refused cannot fail a run that pages by
    // position.
    auto page_size = internal::cmdutil::ClampingPageSize(cmd, PageSize, 30);
    if (!page_size) return tl::unexpected(page_size.error());
    call.Query("page_size", *page_size);
  } else {
    // Position paging takes no page size.
    call.Query("pos", position);
  }
  return call.Send(cmd, {leaf::Compact(cmd)});
}

std::unique_ptr<platform::cli::Command> newInviteesCmd(internal::Confab& confab) {
  return leaf::New<InviteesOptions>(
      confab,
      {.name = "invitees-list",
       .short_help = "get meeting invitees",
       .api = internal::cmdutil::StaticApiCmd("meeting_invite_list"),
       .compact = true},
      [](platform::cli::Command& cmd, InviteesOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
        flags
            .AddInteger(&o.Pos, "pos", -1,
                        "pos starting position value for retrieving the list of invited members "
                        "in pagination. (deprecated, use --page-token instead)")
            .MarkDeprecated("use --page-token instead");
        flags.AddText(&o.PageToken, "page-token", "", "page token for pagination");
        flags.AddInteger(&o.PageSize, "page-size", 30,
                         "page size for pagination, max 30, default 30");
      });
}

}  // namespace confab::cmd::meeting
