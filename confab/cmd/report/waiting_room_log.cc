/*
 * Fetches one page of a meeting's waiting-room members. Run picks token or page-number paging,
 * adds the page size and the meeting id, and sends a GET whose reply is converted with the shared
 * waiting-room table.
 */
#include "confab/cmd/report/waiting_room_log.h"

#include "confab/cmd/report/shared.h"

namespace confab::cmd::report {

namespace cmdutil = internal::cmdutil;
namespace leaf = cmdutil::leaf;
namespace output = internal::output;

leaf::Status WaitingRoomOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // The service's path names the meeting in the singular here.
  leaf::Call call(*confab, "GET", "/v1/meeting/{meeting_id}/waiting-room");
  call.QueryOperator();
  const auto [value, page_type] = cmdutil::ChoosePageOrToken(Page, PageToken);
  // The same value goes under one of two keys: as page_token when page_type is 1, otherwise as
  // page.
  call.Query("page_type", page_type).Query(page_type == 1 ? "page_token" : "page", value);
  // Unlike the participants leaf, this one sends page_size under both paging schemes, so the size
  // is worked out after the choice and outside it.
  auto page_size = cmdutil::ClampingPageSize(cmd, PageSize, kMaxPageSize);
  if (!page_size) return tl::unexpected(page_size.error());
  return call.Query("page_size", *page_size)
      .Path("meeting_id", "meeting-id", MeetingId)
      .Send(cmd, {leaf::Compact(cmd), output::WithConvert(WaitingRoomConverters())});
}

std::unique_ptr<platform::cli::Command> newWaitingRoomCmd(internal::Confab& confab) {
  return leaf::New<WaitingRoomOptions>(
      confab,
      {.name = "waiting-room-log",
       .short_help = "get waiting room members",
       .api = cmdutil::StaticApiCmd("report_waiting_room_log"),
       .compact = true},
      [](platform::cli::Command& cmd, WaitingRoomOptions& o) {
        auto& flags = cmd.flags();
        // Run puts this id into the request path, so the command cannot do without it.
        flags.AddText(&o.MeetingId, "meeting-id", "", "meeting id (required)").MarkRequired();
        flags.AddInteger(&o.PageSize, "page-size", kMaxPageSize, "page size, default 100, max 100");
        flags.AddInteger(&o.Page, "page", 0, "page number, (deprecated, use --page-token instead)")
            .MarkDeprecated("use --page-token instead");
        flags.AddText(&o.PageToken, "page-token", "", "page token");
      });
}

}  // namespace confab::cmd::report
