/*
 * Fetches the download addresses of a recording, one page per request. Run adds the record id, the
 * paging values and the page size to a GET call, then hands it to Send.
 */
#include "confab/cmd/record/address.h"

#include "confab/cmd/record/flag_texts.h"
#include "confab/internal/cmdutil/leaf/query.h"

namespace confab::cmd::record {

namespace leaf = internal::cmdutil::leaf;

leaf::Status AddressOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "GET", "/v1/mcp/addresses");
  call.Query("meeting_record_id", MeetingRecordID).QueryOperator();
  leaf::QueryPageOrToken(call, Page, PageToken);
  // The helper both checks the size and adds it to the call; its error is already a Status, so it
  // is returned as it is.
  if (auto size = leaf::QueryPageSize(call, cmd, PageSize, kMaxPageSize); !size) return size;
  return call.Send(cmd, {leaf::Compact(cmd)});
}

std::unique_ptr<platform::cli::Command> newAddressCmd(internal::Confab& confab) {
  return leaf::New<AddressOptions>(
      confab,
      {.name = "address",
       .short_help = "get record download address",
       .api = internal::cmdutil::StaticApiCmd("record_address"),
       .compact = true},
      [](platform::cli::Command& cmd, AddressOptions& o) {
        cmd.flags()
            .AddText(&o.MeetingRecordID, "meeting-record-id", "", kMeetingRecordIdHelp)
            .MarkRequired();
        cmd.flags()
            .AddInteger(&o.Page, "page", 0, kPageHelp)
            .MarkDeprecated("use page-token instead");
        // The limit doubles as the default, so a request without --page-size asks for the largest
        // page, 30.
        cmd.flags().AddInteger(&o.PageSize, "page-size", kMaxPageSize, kPageSizeHelp);
        cmd.flags().AddText(&o.PageToken, "page-token", "", kPageTokenHelp);
      });
}

}  // namespace confab::cmd::record
