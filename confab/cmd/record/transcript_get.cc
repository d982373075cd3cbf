/*
 * Reads transcript paragraphs from a chosen starting point. The shared helper supplies the file
 * and meeting keys, Run adds the two optional paging keys, and the reply's time fields are
 * converted before they are shown.
 */
#include "confab/cmd/record/transcript_get.h"

#include "confab/cmd/record/shared_keys.h"
#include "confab/internal/cmdutil/leaf/query.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

leaf::Status TranscriptsGetOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  auto call =
      RecordFileCall(*confab, "/v1/records/mcp/transcripts/details", RecordFileID, MeetingID);
  // Without --pid the key is absent, and the starting paragraph is left to the service.
  leaf::QueryUnlessEmpty(call, "pid", Pid);
  // The service judges the limit; it is sent as typed.
  leaf::QueryUnlessEmpty(call, "limit", Limit);
  return call.Send(cmd, {leaf::Compact(cmd), internal::output::WithConvert({
                                                 {"start_time", utils::DurationConverter},
                                                 {"end_time", utils::DurationConverter},
                                             })});
}

std::unique_ptr<platform::cli::Command> newTranscriptGetCmd(internal::Confab& confab) {
  return leaf::New<TranscriptsGetOptions>(
      confab,
      {.name = "transcript-get",
       .short_help = "get transcript detail",
       .api = internal::cmdutil::StaticApiCmd("record_transcript_get"),
       .compact = true},
      [](platform::cli::Command& cmd, TranscriptsGetOptions& o) {
        AddRecordFileFlags(cmd, &o.RecordFileID, &o.MeetingID);
        // Both paging flags are bound as text, not numbers, so an empty string can stand for "not
        // given" and whatever the user typed reaches the service unchanged.
        cmd.flags().AddText(&o.Pid, "pid", "", "start paragraph id");
        cmd.flags().AddText(&o.Limit, "limit", "", "number of paragraphs to query");
      });
}

}  // namespace confab::cmd::record
