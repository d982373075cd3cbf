/*
 * Turns the flags of a new meeting into one POST. Run parses both times first, then fills in the
 * plain members, then adds the recurring rule, the settings and the invitees when they apply. Each
 * part that can fail returns its error before Send, so a flag that does not parse leaves nothing
 * scheduled. The settings flags are bound by BindSettingsFlags and read back through SettingsOf
 * and SettingsObject, so those three have to agree.
 */
#include "confab/cmd/meeting/create.h"

#include "confab/cmd/meeting/schedule.h"

namespace confab::cmd::meeting {

namespace leaf = internal::cmdutil::leaf;

leaf::Status CreateOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  auto start = leaf::ParseTimeFlag("--start", StartTime);
  if (!start) return tl::unexpected(start.error());
  auto end = leaf::ParseTimeFlag("--end", EndTime);
  if (!end) return tl::unexpected(end.error());

  leaf::Call call(*confab, "POST", "/v1/meetings");
  // The times are sent as the parsed numbers in decimal text, not in the form the user typed. An
  // empty password or time zone is handed to Member as it is.
  call.Member("subject", Subject)
      .Member("start_time", std::to_string(*start))
      .Member("end_time", std::to_string(*end))
      .Member("password", Password)
      .Member("timezone", Timezone)
      .Member("meeting_type", MeetingType)
      .Member("type", 0)
      .BodyUserid();
  // The recurring flags count only for a recurring meeting.
  if (MeetingType == 1) {
    // With --meeting-type 0 this is skipped, so a malformed --until-date goes unread and cannot
    // fail the run.
    auto rule = RecurringRule(UntilType, UntilCount, RecurringType, UntilDate);
    if (!rule) return tl::unexpected(rule.error());
    call.Member("recurring_rule", std::move(*rule));
  }
  // An empty settings object is left out of the body altogether.
  if (auto settings = SettingsObject(cmd, SettingsOf(*this)); !settings.empty()) {
    call.Member("settings", std::move(settings));
  }
  // Without invitees the key is left out, and InviteesOf is not asked to handle an empty list
  // here.
  if (!Invitees.empty()) {
    auto invitees = InviteesOf(Invitees);
    if (!invitees) return tl::unexpected(invitees.error());
    call.Records("invitees", std::move(*invitees));
  }
  return call.Send(cmd, ScheduleOutput());
}

std::unique_ptr<platform::cli::Command> newCreateCmd(internal::Confab& confab) {
  return leaf::New<CreateOptions>(
      confab,
      {.name = "create",
       .short_help = "create meeting",
       .api = internal::cmdutil::StaticApiCmd("meeting_create")},
      [](platform::cli::Command& cmd, CreateOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.Subject, "subject", "", "meeting subject (required)").MarkRequired();
        flags
            .AddText(&o.StartTime, "start", "",
                     "meeting start time (ISO 8601, e.g. 2026-03-12T14:00+08:00) (required)")
            .MarkRequired();
        flags
            .AddText(&o.EndTime, "end", "",
                     "meeting end time (ISO 8601, e.g. 2026-03-12T15:00+08:00) (required)")
            .MarkRequired();
        flags.AddText(&o.Password, "password", "", "meeting password (4-6 digits)");
        flags.AddText(&o.Timezone, "timezone", "", "timezone (e.g. Asia/Shanghai)");
        flags.AddInteger(&o.MeetingType, "meeting-type", 0, "meeting type: 0-normal, 1-recurring");
        flags.AddInteger(&o.RecurringType, "recurring-type", 0,
                         "recurring type (meeting-type=1): 0-daily, 1-weekdays, 2-weekly, "
                         "3-biweekly, 4-monthly");
        flags.AddInteger(&o.UntilType, "until-type", 0,
                         "recurring end type (meeting-type=1): 0-by date, 1-by count");
        // The record starts UntilCount at 0, so the 7 exists only as this flag's default; a
        // CreateOptions filled without the flags carries 0.
        flags.AddInteger(&o.UntilCount, "until-count", 7,
                         "recurring count (meeting-type=1, max: 500 for daily/weekdays/weekly, 50 "
                         "for biweekly/monthly)");
        flags.AddText(&o.UntilDate, "until-date", "",
                      "recurring end date (meeting-type=1) e.g. 2026-03-12T15:00+08:00)");
        flags.AddList(&o.Invitees, "invitees", {},
                      "invited participants' openid list, comma-separated or repeat the flag (max "
                      "100, e.g. --invitees open_id1,open_id2)");
        BindSettingsFlags(cmd, o, "auto speech");
      });
}

}  // namespace confab::cmd::meeting
