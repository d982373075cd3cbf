/*
 * Commits an application for permission to a recording. Both the flags and the request come from
 * the shared helpers for meeting record keys, so this command adds only its path, its name and the
 * output option.
 */
#include "confab/cmd/record/permission_apply_commit.h"

#include "confab/cmd/record/shared_keys.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

leaf::Status PermissionApplyCommitOptions::Run(platform::cli::Command& cmd,
                                               const platform::cli::Args&) {
  // Run has no confirmation step of its own, so the user's consent must be obtained before the
  // command is started.
  auto call = MeetingRecordCall(*confab, "/v1/records/mcp/permission-apply/commit", MeetingRecordID,
                                MeetingID);
  return call.Send(cmd, {leaf::Compact(cmd)});
}

std::unique_ptr<platform::cli::Command> newPermissionApplyCommitCmd(internal::Confab& confab) {
  return leaf::New<PermissionApplyCommitOptions>(
      confab,
      {.name = "permission-apply-commit",
       .short_help = "commit record permission application after user confirmation",
       .api = internal::cmdutil::StaticApiCmd("record_permission_apply_commit"),
       .compact = true},
      [](platform::cli::Command& cmd, PermissionApplyCommitOptions& o) {
        AddMeetingRecordFlags(cmd, &o.MeetingRecordID, &o.MeetingID);
      });
}

}  // namespace confab::cmd::record
