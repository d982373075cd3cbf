/*
 * Lists recordings chosen by a time range, a meeting id or a meeting code. Run first makes sure
 * that one of these selectors is present, then builds the GET query from whatever was given and
 * passes it to Send with the converters for times, state and record type. QueryTime handles both
 * time flags, so they are parsed and reported alike.
 */
#include "confab/cmd/record/list.h"

#include "confab/cmd/record/flag_texts.h"
#include "confab/internal/cmdutil/leaf/query.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

namespace {

// This text spells out the test at the top of Run, and kSelectorHelp says the same in the flag
// help, so the three must change together.
constexpr const char* kSelectorRequired =
    "one of the following groups is required:\n"
    "  --start + --end   (time range)\n"
    "  --meeting-id      (meeting id)\n"
    "  --meeting-code    (meeting code)";
// The leading comma is needed because the text is appended to "meeting id" and "meeting code".
constexpr const char* kSelectorHelp =
    ", one of the following groups is required(--start + --end or --meeting-id or "
    "--meeting-code)";

// Sends the unix seconds of a time flag under `key` when the flag is set.
leaf::Status QueryTime(leaf::Call& call, const std::string& key, const std::string& label,
                       const std::string& text) {
  // An absent time is a success that adds nothing; only text that does not parse is an error.
  if (text.empty()) return {};
  auto seconds = leaf::ParseTimeFlag(label, text);
  if (!seconds) return tl::unexpected<internal::exception::Error>(seconds.error());
  call.Query(key, *seconds);
  return {};
}

}  // namespace

leaf::Status ListOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  // A time range counts as a selector only with both ends. With --start alone the command is
  // refused, but --start with --meeting-id passes, and the single start_time is still sent as a
  // further filter.
  const bool by_time = !StartTime.empty() && !EndTime.empty();
  if (!by_time && MeetingID.empty() && MeetingCode.empty()) {
    // The message goes in as an argument of "%s", so its own text is not read as a format.
    return leaf::Invalid("%s", kSelectorRequired);
  }
  leaf::Call call(*confab, "GET", "/v1/mcp/records");
  call.QueryOperator();
  leaf::QueryPageOrToken(call, Page, PageToken);
  if (auto size = leaf::QueryPageSize(call, cmd, PageSize, kMaxPageSize); !size) return size;
  leaf::QueryUnlessEmpty(call, "meeting_id", MeetingID);
  if (!MeetingCode.empty()) {
    call.Query("meeting_code", internal::cmdutil::FormatMeetingCode(MeetingCode));
  }
  // The order of the two times is the service's to judge.
  if (auto start = QueryTime(call, "start_time", "--start", StartTime); !start) return start;
  // Both time errors come back before Send, under the label of the flag at fault.
  if (auto end = QueryTime(call, "end_time", "--end", EndTime); !end) return end;
  return call.Send(cmd, {leaf::Compact(cmd),
                         internal::output::WithConvert({
                             {"media_start_time", utils::TimestampConverter},
                             {"record_start_time", utils::TimestampConverter},
                             {"record_end_time", utils::TimestampConverter},
                             {"state", utils::RecordStateConverter},
                             {"record_type", utils::RecordTypeConverter},
                         }),
                         internal::output::WithTotalCountLogic()});
}

std::unique_ptr<platform::cli::Command> newListCmd(internal::Confab& confab) {
  return leaf::New<ListOptions>(
      confab,
      {.name = "list",
       .short_help = "list records",
       .api = internal::cmdutil::StaticApiCmd("record_list"),
       .compact = true},
      [](platform::cli::Command& cmd, ListOptions& o) {
        cmd.flags().AddText(&o.StartTime, "start", "", kStartHelp);
        cmd.flags().AddText(&o.EndTime, "end", "", kEndHelp);
        cmd.flags()
            .AddInteger(&o.Page, "page", 0, kPageHelp)
            .MarkDeprecated("use --page-token instead");
        cmd.flags().AddInteger(&o.PageSize, "page-size", kMaxPageSize, kPageSizeHelp);
        cmd.flags().AddText(&o.PageToken, "page-token", "", kPageTokenHelp);
        // The selectors are not marked required one by one, since any one of them is enough; Run
        // checks them as a group.
        cmd.flags().AddText(&o.MeetingID, "meeting-id", "",
                            std::string("meeting id") + kSelectorHelp);
        cmd.flags().AddText(&o.MeetingCode, "meeting-code", "",
                            std::string("meeting code") + kSelectorHelp);
      });
}

}  // namespace confab::cmd::record
