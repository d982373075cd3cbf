/*
 * Turns the search flags into one GET. Run adds the keys step by step to a single call and returns
 * at the first flag value that is refused, so a bad value means that no request is sent. Filters
 * left empty are mostly omitted, and the two time bounds are compared with each other only after
 * both have been parsed.
 */
#include "confab/cmd/record/search.h"

#include "confab/cmd/record/flag_texts.h"
#include "confab/internal/cmdutil/leaf/query.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

namespace {

// Passed to CharacterLimit for --query; a longer text ends Run with that function's error.
constexpr std::int64_t kMaxQueryCharacters = 50;

constexpr const char* kQueryFieldHelp =
    "search field for --query (e.g.\n"
    "\t\tsubject: record subject;\n"
    "\t\tcreator: nickname/remark name of the meeting creator;\n"
    "\t\ttranscript_content: original transcript content within the file;\n"
    "\t\tsmart_minutes: smart minutes content within the file (summary + todos);\n"
    "\t\ttimeline: timeline content within the file;\n"
    "\t\tall: search all fields)";

// A time flag's text goes to the service as typed; its unix seconds (0 when unset) serve only
// the order check.
tl::expected<std::int64_t, internal::exception::Error> QueryTimeText(leaf::Call& call,
                                                                     const std::string& key,
                                                                     const std::string& label,
                                                                     const std::string& text) {
  // An unset flag adds no key, and the 0 tells Run that this end of the window is open.
  if (text.empty()) return 0;
  auto seconds = leaf::ParseTimeFlag(label, text);
  if (!seconds) return tl::unexpected<internal::exception::Error>(seconds.error());
  // Reached only when the text has parsed, so malformed times never enter the query.
  call.Query(key, text);
  return *seconds;
}

}  // namespace

leaf::Status SearchOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/mcp/records/search");
  call.QueryOperator().Query("file_type", FileType);
  // The helper works on the call directly and hands back only a status, so a failure has to be
  // returned here before further keys are added.
  if (auto size = leaf::QueryPageSize(call, cmd, PageSize, kMaxPageSize); !size) return size;
  call.Query("page_token", PageToken);
  // The search field is sent only along with a keyword: without --query, the value of
  // --query-field is ignored, its default "all" included.
  if (!Query.empty()) {
    auto limited = internal::utils::CharacterLimit("--query", Query, kMaxQueryCharacters);
    if (!limited) return tl::unexpected<internal::exception::Error>(limited.error());
    call.Query("q", Query).Query("q_fields", QueryField);
  }
  leaf::QueryUnlessEmpty(call, "meeting_id", MeetingID);
  // The code is passed through FormatMeetingCode before it is sent, unlike the meeting id, which
  // goes out as typed.
  if (!MeetingCode.empty()) {
    call.Query("meeting_code", internal::cmdutil::FormatMeetingCode(MeetingCode));
  }
  auto from = QueryTimeText(call, "from", "--start", From);
  if (!from) return tl::unexpected(from.error());
  auto to = QueryTimeText(call, "to", "--end", To);
  if (!to) return tl::unexpected(to.error());
  // The order matters only when both ends are set. Parsed values of 200 for --start and 100 for
  // --end are refused, and so are 200 and 200; with --end left out, its value is 0 and the check
  // is skipped.
  if (*from > 0 && *to > 0 && *from >= *to) {
    return leaf::Invalid("--start must be earlier than --end");
  }
  return call.Send(cmd, {leaf::Compact(cmd), internal::output::WithTotalCountLogic()});
}

std::unique_ptr<platform::cli::Command> newSearchCmd(internal::Confab& confab) {
  return leaf::New<SearchOptions>(
      confab,
      {.name = "search",
       .short_help = "search records by keyword, meeting code, meeting id or time range",
       .api = internal::cmdutil::StaticApiCmd("record_search"),
       .compact = true},
      [](platform::cli::Command& cmd, SearchOptions& o) {
        cmd.flags().AddText(&o.Query, "query", "", "search keyword");
        cmd.flags().AddText(&o.QueryField, "query-field", "all", kQueryFieldHelp);
        cmd.flags().AddText(&o.From, "start", "", kStartHelp);
        cmd.flags().AddText(&o.To, "end", "", kEndHelp);
        cmd.flags().AddText(&o.FileType, "file-type", "all",
                            "file type: video / audio / transcript / upload / external / all "
                            "(default all)");
        cmd.flags().AddText(&o.MeetingID, "meeting-id", "", "filter by meeting id");
        cmd.flags().AddText(&o.MeetingCode, "meeting-code", "",
                            "filter by meeting code, exact match (digits only, no dashes)");
        // The default is the same constant that Run passes to QueryPageSize as the maximum.
        cmd.flags().AddInteger(&o.PageSize, "page-size", kMaxPageSize, kPageSizeHelp);
        cmd.flags().AddText(&o.PageToken, "page-token", "", kPageTokenHelp);
      });
}

}  // namespace confab::cmd::record
