/*
 * Lists a transcript's paragraphs with one GET built entirely by the shared helper, so the leaf
 * has no query keys of its own. What sets it apart from the transcript detail leaf is the path,
 * the lack of paging flags and one more converted field.
 */
#include "confab/cmd/record/transcript_paragraphs.h"

#include "confab/cmd/record/shared_keys.h"
#include "confab/internal/utils/utils.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;
namespace utils = internal::utils;

leaf::Status TranscriptsParagraphsOptions::Run(platform::cli::Command& cmd,
                                               const platform::cli::Args&) {
  auto call =
      RecordFileCall(*confab, "/v1/records/mcp/transcripts/paragraphs", RecordFileID, MeetingID);
  // The map's keys are field names in the reply, so they must match the service's spelling;
  // audio_detect needs a converter of its own because it is not an offset like the two times.
  return call.Send(cmd,
                   {leaf::Compact(cmd), internal::output::WithConvert({
                                            {"start_time", utils::DurationConverter},
                                            {"end_time", utils::DurationConverter},
                                            {"audio_detect", utils::RecordAudioDetectConverter},
                                        })});
}

std::unique_ptr<platform::cli::Command> newTranscriptParagraphsCmd(internal::Confab& confab) {
  return leaf::New<TranscriptsParagraphsOptions>(
      confab,
      {.name = "transcript-paragraphs",
       .short_help = "get transcript paragraphs",
       .api = internal::cmdutil::StaticApiCmd("record_transcript_paragraphs"),
       .compact = true},
      [](platform::cli::Command& cmd, TranscriptsParagraphsOptions& o) {
        AddRecordFileFlags(cmd, &o.RecordFileID, &o.MeetingID);
      });
}

}  // namespace confab::cmd::record
