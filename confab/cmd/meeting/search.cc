/*
 * Searches meetings with one GET request built from optional filters. Run checks each filter as it
 * adds it to the query and returns at the first one refused, so Send is reached only with a full
 * set of accepted values. newSearchCmd registers the command and binds its flags to the fields
 * that Run reads.
 */
#include "confab/cmd/meeting/search.h"

#include "confab/internal/utils/utils.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

leaf::Status SearchOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/meetings/search-meetings");
  call.QueryOperator();
  auto page_size = internal::cmdutil::ClampingPageSize(cmd, PageSize, 30);
  if (!page_size) return tl::unexpected(page_size.error());
  // The page token is handed over even when empty, unlike the filters below, which are added only
  // when they have text.
  call.Query("page_token", PageToken).Query("page_size", *page_size);
  if (!Query.empty()) {
    // The limit of 50 is checked before the keyword joins the query, so a longer one ends the
    // command with an error instead of being cut.
    if (auto limited = utils::CharacterLimit("--query", Query, 50); !limited) {
      return tl::unexpected(limited.error());
    }
    // The field selector goes out only together with a keyword; without --query, --query-field has
    // no effect on the request.
    call.Query("q", Query).Query("q_fields", QueryField);
  }
  if (!MeetingCode.empty()) {
    // The code passes through FormatMeetingCode first, as it does in "record list", so both
    // commands send it in the same form.
    call.Query("meeting_code", internal::cmdutil::FormatMeetingCode(MeetingCode));
  }
  // The window goes to the service as the flags' own texts; the parsed times only check it.
  auto start = leaf::OptionalTimeFlag("--start", From);
  if (!start) return tl::unexpected(start.error());
  if (!From.empty()) call.Query("from", From);
  auto end = leaf::OptionalTimeFlag("--end", To);
  if (!end) return tl::unexpected(end.error());
  if (!To.empty()) call.Query("to", To);
  // The bounds are compared only when both parsed values are positive, so a window open on one
  // side passes. Equal instants are refused too: 2026-03-12T15:00+08:00 and 2026-03-12T16:00+09:00
  // are both 07:00 UTC, so start >= end holds.
  if (*start > 0 && *end > 0 && *start >= *end) {
    return leaf::Invalid("--start must be earlier than --end");
  }
  return call.Send(cmd, {leaf::Compact(cmd),
                         internal::output::WithConvert({
                             {"meetings.meeting_type", utils::MeetingTypeConverter},
                             {"meetings.status", utils::MeetingStatusInSearchConverter},
                         }),
                         internal::output::WithTotalCountLogic()});
}

std::unique_ptr<platform::cli::Command> newSearchCmd(internal::Confab& confab) {
  return leaf::New<SearchOptions>(
      confab,
      {.name = "search",
       .short_help = "search meetings by keyword, meeting code, time range or status",
       .api = internal::cmdutil::StaticApiCmd("meeting_search"),
       .compact = true},
      [](platform::cli::Command& cmd, SearchOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.Query, "query", "", "search keyword");
        flags.AddText(&o.QueryField, "query-field", "all",
                      "search field for --query (e.g. \n"
                      "\t\tsubject: meeting subject; \n"
                      "\t\tcreator: creator's nickname/remark name,\n"
                      "\t\tnote: user's note on the meeting\n"
                      "\t\tall: search all fields)");
        flags.AddText(&o.MeetingCode, "meeting-code", "",
                      "filter by meeting code, exact match (digits only, no dashes)");
        flags.AddText(&o.From, "start", "",
                      "lower bound of search time window (ISO 8601). Matches if meeting's "
                      "scheduled start time OR actual start time OR user's join time falls within "
                      "the window (ISO 8601, e.g. 2026-03-12T15:00+08:00)");
        flags.AddText(&o.To, "end", "",
                      "upper bound of search time window (ISO 8601). Same semantics as above "
                      "(ISO 8601, e.g. 2026-03-12T15:00+08:00)");
        flags.AddInteger(&o.PageSize, "page-size", 30, "page size, default 30, max 30");
        flags.AddText(&o.PageToken, "page-token", "", "page token for pagination");
      });
}

}  // namespace confab::cmd::meeting
