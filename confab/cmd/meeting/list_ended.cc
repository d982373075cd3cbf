/*
 * Registers the "list-ended" command and turns its flags into one GET request for a user's meeting
 * history. Run puts the id from OpenId into the path, then adds paging, page size and time bounds
 * to the query; a flag that fails its check ends Run before Send. Send also receives the
 * converters that the times and the meeting type of the answer go through.
 */
#include "confab/cmd/meeting/list_ended.h"

#include "confab/internal/utils/utils.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

leaf::Status ListEndedOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/history/meetings/{userid}");
  call.Path("userid", call.OpenId());
  // One value serves both ways of paging and page_type picks its query key: with page_type 1 it
  // goes out as page_token, otherwise as page.
  const auto [page, page_type] = internal::cmdutil::ChoosePageOrToken(Page, PageToken);
  call.Query("page_type", page_type).Query(page_type == 1 ? "page_token" : "page", page);
  auto page_size = internal::cmdutil::ClampingPageSize(cmd, PageSize, 30);
  if (!page_size) return tl::unexpected(page_size.error());
  call.Query("page_size", *page_size);
  auto start = leaf::OptionalTimeFlag("--start", StartTime);
  if (!start) return tl::unexpected(start.error());
  // The test is on the flag's text, so a bound that was not given adds no query key, whatever
  // number the parse returned for it.
  if (!StartTime.empty()) call.Query("start_time", *start);
  auto end = leaf::OptionalTimeFlag("--end", EndTime);
  if (!end) return tl::unexpected(end.error());
  if (!EndTime.empty()) call.Query("end_time", *end);
  return call.Send(cmd, {leaf::Compact(cmd), internal::output::WithConvert({
                                                 {"start_time", utils::TimestampConverter},
                                                 {"end_time", utils::TimestampConverter},
                                                 {"meeting_type", utils::MeetingTypeConverter},
                                             })});
}

std::unique_ptr<platform::cli::Command> newListEndedCmd(internal::Confab& confab) {
  return leaf::New<ListEndedOptions>(
      confab,
      {.name = "list-ended",
       .short_help = "list ended meetings",
       .api = internal::cmdutil::StaticApiCmd("meeting_list_ended"),
       .compact = true},
      [](platform::cli::Command& cmd, ListEndedOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.StartTime, "start", "",
                      "query start time (ISO 8601, e.g. 2026-03-12T15:00+08:00)");
        flags.AddText(&o.EndTime, "end", "",
                      "query end time (ISO 8601, e.g. 2026-03-12T15:00+08:00)");
        flags
            .AddInteger(&o.Page, "page", 0,
                        "page number, starting from 1, (deprecated, use --page-token instead)")
            .MarkDeprecated("use --page-token instead");
        flags.AddInteger(&o.PageSize, "page-size", 30, "page size, default 30, max 30");
        flags.AddText(&o.PageToken, "page-token", "", "page token for pagination");
      });
}

}  // namespace confab::cmd::meeting
