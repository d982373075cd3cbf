// The flag pairs and query keys that the transcript leaves and the permission-application
// leaves of the group "record" have in common.
#pragma once

#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::record {

// --record-file-id (required), then --meeting-id.
void AddRecordFileFlags(platform::cli::Command& cmd, std::string* record_file_id,
                        std::string* meeting_id);
// A GET of `path` with the operator, record_file_id, and meeting_id when set.
internal::cmdutil::leaf::Call RecordFileCall(internal::Confab& confab, std::string path,
                                             const std::string& record_file_id,
                                             const std::string& meeting_id);

// --meeting-record-id (required), then --meeting-id.
void AddMeetingRecordFlags(platform::cli::Command& cmd, std::string* meeting_record_id,
                           std::string* meeting_id);
// A GET of `path` with the operator, meeting_record_id, and meeting_id when set.
internal::cmdutil::leaf::Call MeetingRecordCall(internal::Confab& confab, std::string path,
                                                const std::string& meeting_record_id,
                                                const std::string& meeting_id);

}  // namespace confab::cmd::record
