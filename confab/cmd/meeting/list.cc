/*
 * Asks for one page of meetings and can narrow the answer to a time range before printing. Run
 * builds the query and, next to it, a list of print options: the range filter, Compact and the
 * converters, all handed to Send together. The start can serve both sides, as a query position and
 * as a filter bound.
 */
#include "confab/cmd/meeting/list.h"

#include "confab/cmd/meeting/converters.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

leaf::Status ListOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/meetings");
  call.QueryUserid();
  auto page_size = internal::cmdutil::ClampingPageSize(cmd, PageSize, 20);
  if (!page_size) return tl::unexpected(page_size.error());
  call.Query("page_size", *page_size).Query("page_token", PageToken).Query("page_type", "1");
  // Parsed even when a page token is given: then pos is left out of the query, but start still
  // goes to the filter.
  auto parsed_start = leaf::OptionalTimeFlag("--start", Pos);
  if (!parsed_start) return tl::unexpected(parsed_start.error());
  const std::int64_t start = *parsed_start;
  // A page token carries its own position.
  if (!Pos.empty() && PageToken.empty()) call.Query("pos", start);
  // The end is never sent: it only filters the answer.
  auto parsed_end = leaf::OptionalTimeFlag("--end", Cursory);
  if (!parsed_end) return tl::unexpected(parsed_end.error());
  const std::int64_t end = *parsed_end;
  if (IsShowAllSubMeetings != 0) call.Query("is_show_all_sub_meetings", IsShowAllSubMeetings);

  std::vector<internal::output::Option> print;
  // Either bound is enough; with both at zero or below, no filter is added. The lambda copies the
  // two numbers, and it works on what came back, so a page of 20 can print fewer meetings, even
  // none, while later pages may hold more.
  if (start > 0 || end > 0) {
    print.push_back([start, end](internal::output::optionsMsg& msg) {
      msg.data = utils::FilterMeetingsByTimeRange(msg.data, "meeting_info_list", "start_time",
                                                  "end_time", start, end);
    });
  }
  print.push_back(leaf::Compact(cmd));
  auto converters = MeetingConverters();
  // These fields are converted for list on top of the shared table, which has no entry for them,
  // so each emplace adds one.
  converters.emplace("join_meeting_role", utils::MeetingUserJoinRoleConverter);
  converters.emplace("only_user_join_type", utils::MeetingJoinTypeConverter);
  converters.emplace("is_show_all_sub_meetings", utils::ShowAllSubMeetingsConverter);
  print.push_back(internal::output::WithConvert(std::move(converters)));
  return call.Send(cmd, print);
}

std::unique_ptr<platform::cli::Command> newListCmd(internal::Confab& confab) {
  return leaf::New<ListOptions>(
      confab,
      {.name = "list",
       .short_help = "list pending/in-progress meetings",
       .api = internal::cmdutil::StaticApiCmd("meeting_list"),
       .compact = true},
      [](platform::cli::Command& cmd, ListOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.Pos, "start", "",
                      "query start position (ISO 8601, e.g. 2026-03-12T15:00+08:00)");
        flags.AddText(&o.Cursory, "end", "",
                      "query end position (ISO 8601, e.g. 2026-03-12T15:00+08:00)");
        flags.AddInteger(&o.IsShowAllSubMeetings, "show-all-sub", 0,
                         "show all sub-meetings: 0-no, 1-yes");
        flags.AddText(&o.PageToken, "page-token", "", "page token for pagination");
        flags.AddInteger(&o.PageSize, "page-size", 20,
                         "page size for pagination, max 20, default 20");
      });
}

}  // namespace confab::cmd::meeting
