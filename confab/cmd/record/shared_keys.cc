/*
 * Holds the common part of the leaves that address a recording by one required id and an optional
 * meeting id. The two public pairs differ only in flag name, help text and query key; the work is
 * done by two local helpers, one for the flags and one for the call.
 */
#include "confab/cmd/record/shared_keys.h"

#include "confab/cmd/record/flag_texts.h"
#include "confab/internal/cmdutil/leaf/query.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

namespace {

// The strings are filled when the command line is parsed, after this function has returned, so
// they must live as long as the command.
void AddRequiredAndMeetingFlags(platform::cli::Command& cmd, std::string* required,
                                const std::string& name, const char* help,
                                std::string* meeting_id) {
  cmd.flags().AddText(required, name, "", help).MarkRequired();
  cmd.flags().AddText(meeting_id, "meeting-id", "", kMeetingIdHelp);
}

// The call is returned unsent, so that a leaf can add its own keys before Send, as the transcript
// search does with its text.
leaf::Call OperatorCall(internal::Confab& confab, std::string path, const std::string& key,
                        const std::string& value, const std::string& meeting_id) {
  leaf::Call call(confab, "GET", std::move(path));
  call.QueryOperator().Query(key, value);
  // With an empty meeting id the key is left out altogether, not sent blank.
  leaf::QueryUnlessEmpty(call, "meeting_id", meeting_id);
  return call;
}

}  // namespace

void AddRecordFileFlags(platform::cli::Command& cmd, std::string* record_file_id,
                        std::string* meeting_id) {
  AddRequiredAndMeetingFlags(cmd, record_file_id, "record-file-id", kRecordFileIdHelp, meeting_id);
}

leaf::Call RecordFileCall(internal::Confab& confab, std::string path,
                          const std::string& record_file_id, const std::string& meeting_id) {
  return OperatorCall(confab, std::move(path), "record_file_id", record_file_id, meeting_id);
}

void AddMeetingRecordFlags(platform::cli::Command& cmd, std::string* meeting_record_id,
                           std::string* meeting_id) {
  AddRequiredAndMeetingFlags(cmd, meeting_record_id, "meeting-record-id", kMeetingRecordIdHelp,
                             meeting_id);
}

leaf::Call MeetingRecordCall(internal::Confab& confab, std::string path,
                             const std::string& meeting_record_id, const std::string& meeting_id) {
  return OperatorCall(confab, std::move(path), "meeting_record_id", meeting_record_id, meeting_id);
}

}  // namespace confab::cmd::record
