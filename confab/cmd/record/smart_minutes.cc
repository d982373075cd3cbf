/*
 * Fetches the smart minutes of one recording file with a GET whose path carries the file id. This
 * is why the leaf builds its own call and does not use the shared helpers, which put the id in the
 * query.
 */
#include "confab/cmd/record/smart_minutes.h"

#include "confab/cmd/record/flag_texts.h"
#include "confab/internal/cmdutil/leaf/query.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

leaf::Status SmartMinutesOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/smart/minutes/{record_file_id}");
  // The first argument names the placeholder in the path above, so the two have to change
  // together.
  call.Path("record_file_id", "record-file-id", RecordFileId).QueryOperator().Query("lang", Lang);
  // A file without a password gets no pwd key.
  leaf::QueryUnlessEmpty(call, "pwd", Pwd);
  return call.Send(cmd, {leaf::Compact(cmd)});
}

std::unique_ptr<platform::cli::Command> newSmartMinutesCmd(internal::Confab& confab) {
  return leaf::New<SmartMinutesOptions>(
      confab,
      {.name = "smart-minutes",
       .short_help = "get smart minutes from record",
       .api = internal::cmdutil::StaticApiCmd("record_smart_minutes"),
       .compact = true},
      [](platform::cli::Command& cmd, SmartMinutesOptions& o) {
        cmd.flags()
            .AddText(&o.RecordFileId, "record-file-id", "", kRecordFileIdHelp)
            .MarkRequired();
        // Run sends this value on each call, the word "default" included.
        cmd.flags().AddText(&o.Lang, "lang", "default", "language: default, zh, en, ja");
        cmd.flags().AddText(&o.Pwd, "pwd", "", "record file access password");
      });
}

}  // namespace confab::cmd::record
