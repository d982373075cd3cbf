/*
 * Looks for a text inside one recording's transcript. The shared helper builds the call with the
 * file and meeting ids, and Run adds the search text before sending it.
 */
#include "confab/cmd/record/transcript_search.h"

#include "confab/cmd/record/shared_keys.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

leaf::Status TranscriptsSearchOptions::Run(platform::cli::Command& cmd,
                                           const platform::cli::Args&) {
  auto call =
      RecordFileCall(*confab, "/v1/records/mcp/transcripts/search", RecordFileID, MeetingID);
  // Added without a check for empty text, since the flag is marked as required when the command is
  // built.
  call.Query("text", Text);
  // A hit has a start offset only; its end_time, if any, stays as the service sent it.
  return call.Send(
      cmd, {leaf::Compact(cmd),
            internal::output::WithConvert({{"start_time", internal::utils::DurationConverter}})});
}

std::unique_ptr<platform::cli::Command> newTranscriptSearchCmd(internal::Confab& confab) {
  return leaf::New<TranscriptsSearchOptions>(
      confab,
      {.name = "transcript-search",
       .short_help = "search transcript content",
       .api = internal::cmdutil::StaticApiCmd("record_transcript_search"),
       .compact = true},
      [](platform::cli::Command& cmd, TranscriptsSearchOptions& o) {
        // Binds the same two fields that Run hands to RecordFileCall; --record-file-id is required
        // here too, while --meeting-id may be left out.
        AddRecordFileFlags(cmd, &o.RecordFileID, &o.MeetingID);
        cmd.flags().AddText(&o.Text, "text", "", "search text (required)").MarkRequired();
      });
}

}  // namespace confab::cmd::record
