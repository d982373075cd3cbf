/*
 * Fetches one page of a meeting's participants. Run first settles which of two paging schemes
 * applies, then adds the optional sub-meeting and time filters, and fills in the meeting id last.
 * A page size or time that is refused ends the run before the request is sent. The reply passes
 * through the field filter, the converters and the compact option.
 */
#include "confab/cmd/report/participants.h"

#include "confab/cmd/report/shared.h"

namespace confab::cmd::report {

namespace cmdutil = internal::cmdutil;
namespace leaf = cmdutil::leaf;
namespace output = internal::output;

leaf::Status ParticipantsOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/meetings/{meeting_id}/participants");
  call.QueryOperator();
  // The chosen page_type does two jobs: it is sent to the service, and it decides below under
  // which key the value goes.
  const auto [value, page_type] = cmdutil::ChoosePosOrToken(Pos, PageToken);
  call.Query("page_type", page_type);
  // Type 1 is token paging: the value is a page token and comes with page_size. Otherwise the
  // value is a position and comes with size.
  if (page_type == 1) {
    // The result may be an error, so it has to be checked before it is dereferenced.
    auto page_size = cmdutil::ClampingPageSize(cmd, PageSize, kMaxPageSize);
    if (!page_size) return tl::unexpected(page_size.error());
    call.Query("page_token", value).Query("page_size", *page_size);
  } else {
    // Position paging takes the size as given; --page-size plays no part.
    call.Query("pos", value).Query("size", Size);
  }
  if (!SubMeetingId.empty()) call.Query("sub_meeting_id", SubMeetingId);
  // Here the parsed number is sent, not the typed text as in the record search. For example,
  // 2026-03-12T14:00+08:00 is 06:00 UTC and goes out as 1773295200.
  if (!StartTime.empty()) {
    auto start = leaf::ParseTimeFlag("--start", StartTime);
    if (!start) return tl::unexpected(start.error());
    call.Query("start_time", *start);
  }
  // Handled apart from the start, so either bound may be given alone.
  if (!EndTime.empty()) {
    auto end = leaf::ParseTimeFlag("--end", EndTime);
    if (!end) return tl::unexpected(end.error());
    call.Query("end_time", *end);
  }
  // The service's filter runs first, so a field it removes is never converted.
  return call.Path("meeting_id", "meeting-id", MeetingId)
      .Send(cmd, {output::WithMetaFieldFilter("filter_field"),
                  output::WithConvert(ParticipantsConverters()), leaf::Compact(cmd)});
}

std::unique_ptr<platform::cli::Command> newParticipantsCmd(internal::Confab& confab) {
  return leaf::New<ParticipantsOptions>(
      confab,
      {.name = "participants",
       .short_help = "get meeting participants",
       .api = cmdutil::StaticApiCmd("report_participants"),
       .compact = true},
      [](platform::cli::Command& cmd, ParticipantsOptions& o) {
        auto& flags = cmd.flags();
        // Required because the id fills the {meeting_id} placeholder in the path.
        flags.AddText(&o.MeetingId, "meeting-id", "", "meeting id (required)").MarkRequired();
        flags.AddText(&o.SubMeetingId, "sub-meeting-id", "",
                      "sub meeting id for recurring meeting");
        // A negative position means token paging; the help keeps the service's wording.
        flags
            .AddInteger(&o.Pos, "pos", -1,
                        "query start position, default 0, (deprecated, use --page-token instead)")
            .MarkDeprecated("use --page-token instead");
        flags
            .AddInteger(&o.Size, "size", 0,
                        "number of participants per page, max 100, (deprecated, use --page-size "
                        "instead)")
            .MarkDeprecated("use --page-size instead");
        flags.AddText(&o.StartTime, "start", "",
                      "query start time (ISO 8601, e.g. 2026-03-12T14:00+08:00)");
        flags.AddText(&o.EndTime, "end", "",
                      "query end time (ISO 8601, e.g. 2026-03-12T14:00+08:00)");
        flags.AddText(&o.PageToken, "page-token", "", "page token for pagination");
        // The default equals the limit that Run passes to ClampingPageSize.
        flags.AddInteger(&o.PageSize, "page-size", kMaxPageSize, "page size, default 100, max 100");
      });
}

}  // namespace confab::cmd::report
