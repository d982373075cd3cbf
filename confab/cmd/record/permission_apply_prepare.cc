/*
 * Sends a single GET for the preview and prints the reply. The callback binds two flags to the
 * options, and Run passes their values to the shared record helper, which builds the query.
 */
#include "confab/cmd/record/permission_apply_prepare.h"

#include "confab/cmd/record/shared_keys.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

leaf::Status PermissionApplyPrepareOptions::Run(platform::cli::Command& cmd,
                                                const platform::cli::Args&) {
  // The helper takes the record id before the meeting id; both are strings, so swapped arguments
  // would compile and send each id under the other's key.
  auto call = MeetingRecordCall(*confab, "/v1/records/mcp/permission-apply/prepare",
                                MeetingRecordID, MeetingID);
  return call.Send(cmd, {leaf::Compact(cmd)});
}

std::unique_ptr<platform::cli::Command> newPermissionApplyPrepareCmd(internal::Confab& confab) {
  return leaf::New<PermissionApplyPrepareOptions>(
      confab,
      {.name = "permission-apply-prepare",
       .short_help = "preview record permission application before commit",
       .api = internal::cmdutil::StaticApiCmd("record_permission_apply_prepare"),
       .compact = true},
      [](platform::cli::Command& cmd, PermissionApplyPrepareOptions& o) {
        AddMeetingRecordFlags(cmd, &o.MeetingRecordID, &o.MeetingID);
      });
}

}  // namespace confab::cmd::record
