/*
 * Turns the flags of "update" into one PUT request whose body holds the changes. Run fills the
 * call step by step, with the plain fields, the times, the recurring rule, the settings and the
 * invitees, and reaches Send only when no step has failed. The two helpers take the command as
 * well as the record, because a field's value alone cannot tell a given flag from a default.
 */
#include "confab/cmd/meeting/update.h"

#include <algorithm>
#include <map>
#include <utility>

#include "confab/cmd/meeting/schedule.h"
#include "platform/text/ascii.h"
#include "platform/text/white_space.h"

namespace confab::cmd::meeting {
namespace {

namespace leaf = internal::cmdutil::leaf;
using internal::exception::ErrInvalidArgs;

// The service's codes of the invitee strategies.
const std::map<std::string, std::int64_t, std::less<>> inviteesOperateTypes{
    {"add", 1}, {"remove", 2}, {"replace", 3}};

// Lets the strategy word be typed loosely: " Add " becomes "add", which is the form of the map's
// keys. Only ASCII letters are lowered.
std::string LowerTrimmed(std::string_view text) {
  return platform::text::ToAsciiLower(platform::text::TrimWhiteSpace(text));
}

}  // namespace

tl::expected<platform::json::Object, internal::exception::ConfabError>
UpdateOptions::buildRecurringRule(const platform::cli::Command& cmd) const {
  if (!SubMeetingID.empty()) {
    // The test is whether a flag was given, not its value, so the default until-count of 7 does
    // not clash with a sub-meeting id. The error names the first given flag in the order of this
    // list.
    for (const char* flag : {"recurring-type", "until-type", "until-count", "until-date"}) {
      if (!cmd.FlagChanged(flag)) continue;
      return tl::unexpected(ErrInvalidArgs.With(
          "--sub-meeting-id cannot be used together with --%s: either update a single "
          "sub-meeting's time, or update the recurring rule",
          flag));
    }
    // The id stands alone here: none of the recurring fields is sent with it, so the rule of the
    // whole series is not part of the request.
    return platform::json::Object{{"sub_meeting_id", SubMeetingID}};
  }
  // The numbers go in even when their flags were not given. With --meeting-type 1 and nothing
  // else, the defaults make the rule until_type 0, until_count 7 and recurring_type 0, without
  // until_date.
  return RecurringRule(UntilType, UntilCount, RecurringType, UntilDate);
}

tl::expected<void, internal::exception::ConfabError> UpdateOptions::applyInvitees(
    const platform::cli::Command& cmd, leaf::Call& call) const {
  const bool list_given = cmd.FlagChanged("invitees");
  const bool type_given = cmd.FlagChanged("invitees-type");
  // With neither flag given the call stays untouched and the update says nothing about invitees;
  // this is a success, not an error.
  if (!list_given && !type_given) return {};
  if (!type_given) {
    return tl::unexpected(ErrInvalidArgs.With(
        "--invitees-type is required when --invitees is set (replace | add | remove)"));
  }
  if (!list_given) {
    return tl::unexpected(
        ErrInvalidArgs.With("--invitees is required when --invitees-type is set"));
  }
  // The lookup uses the cleaned word, so " Replace " finds code 3, while an empty word finds
  // nothing and is refused. The error below quotes the text as the user typed it.
  const auto code = inviteesOperateTypes.find(LowerTrimmed(InviteesType));
  if (code == inviteesOperateTypes.end()) {
    return tl::unexpected(ErrInvalidArgs.With(
        "--invitees-type must be one of: replace, add, remove (got %q)", InviteesType));
  }
  auto invitees = InviteesOf(Invitees);
  if (!invitees) return tl::unexpected(invitees.error());
  // The list and its code are added together and only after every check has passed, so the body
  // cannot hold one without the other.
  call.Records("invitees", std::move(*invitees)).Member("invitees_operate_type", code->second);
  return {};
}

leaf::Status UpdateOptions::Run(platform::cli::Command& cmd, const platform::cli::Args&) {
  leaf::Call call(*confab, "PUT", "/v1/meetings/{meeting_id}");
  call.Path("meeting_id", "meeting-id", MeetingID).BodyUserid();
  // Zero is a valid type, a normal meeting, so the flag's presence decides; a test for a non-zero
  // value would drop an explicit 0.
  if (cmd.FlagChanged("meeting-type")) call.Member("meeting_type", MeetingType);
  const std::pair<const char*, const std::string*> texts[] = {
      {"subject", &Subject}, {"password", &Password}, {"timezone", &Timezone}};
  for (const auto& [key, value] : texts) {
    // An empty text counts as not given, so these flags cannot be used to send an empty subject,
    // password or timezone.
    if (!value->empty()) call.Member(key, *value);
  }
  auto start = leaf::OptionalTimeFlag("--start", StartTime);
  if (!start) return tl::unexpected(start.error());
  // The body carries the meeting's times as decimal strings, while until_date inside the recurring
  // rule stays a number.
  if (!StartTime.empty()) call.Member("start_time", std::to_string(*start));
  auto end = leaf::OptionalTimeFlag("--end", EndTime);
  if (!end) return tl::unexpected(end.error());
  if (!EndTime.empty()) call.Member("end_time", std::to_string(*end));
  // The sub-meeting and the recurring flags count only for a recurring meeting.
  if (MeetingType == 1) {
    // For any other meeting type this helper is not called, so its check for clashing flags does
    // not run either.
    auto rule = buildRecurringRule(cmd);
    if (!rule) return tl::unexpected(rule.error());
    call.Member("recurring_rule", std::move(*rule));
  }
  // An empty settings object is left out entirely, so an update without settings flags has no
  // settings member.
  if (auto settings = SettingsObject(cmd, SettingsOf(*this)); !settings.empty()) {
    call.Member("settings", std::move(settings));
  }
  // The helper writes into the call itself, so only its error matters here.
  if (auto applied = applyInvitees(cmd, call); !applied) return tl::unexpected(applied.error());
  return call.Send(cmd, ScheduleOutput());
}

std::unique_ptr<platform::cli::Command> newUpdateCmd(internal::Confab& confab) {
  return leaf::New<UpdateOptions>(
      confab,
      {.name = "update",
       .short_help = "update meeting",
       .api = internal::cmdutil::StaticApiCmd("meeting_update")},
      [](platform::cli::Command& cmd, UpdateOptions& o) {
        auto& flags = cmd.flags();
        flags.AddText(&o.MeetingID, "meeting-id", "", "meeting ID (required)").MarkRequired();
        flags.AddText(&o.Subject, "subject", "", "meeting subject");
        flags.AddText(&o.StartTime, "start", "",
                      "meeting start time (ISO 8601, e.g. 2026-03-12T14:00+08:00)");
        flags.AddText(&o.EndTime, "end", "",
                      "meeting end time (ISO 8601, e.g. 2026-03-12T14:00+08:00)");
        flags.AddText(&o.Password, "password", "", "meeting password (4-6 digits)");
        flags.AddText(&o.Timezone, "timezone", "", "timezone (e.g. Asia/Shanghai)");
        flags.AddInteger(&o.MeetingType, "meeting-type", 0, "meeting type: 0-normal, 1-recurring");
        flags.AddInteger(&o.RecurringType, "recurring-type", 0,
                         "recurring type (0-daily, 1-weekdays, 2-weekly, 3-biweekly, 4-monthly)");
        flags.AddInteger(&o.UntilType, "until-type", 0, "until type (0-date, 1-count)");
        flags.AddInteger(&o.UntilCount, "until-count", 7, "until count");
        flags.AddText(&o.UntilDate, "until-date", "", "until date e.g. 2026-03-12T15:00+08:00)");
        flags.AddText(&o.SubMeetingID, "sub-meeting-id", "",
                      "sub-meeting ID: modify a single sub-meeting's time only (recurring "
                      "meeting). mutually exclusive with --recurring-type / --until-type / "
                      "--until-count / --until-date. if not set, the whole recurring meeting is "
                      "updated");
        flags.AddList(&o.Invitees, "invitees", {},
                      "invitee openid list, comma-separated or repeat the flag (used together "
                      "with --invitees-type)");
        flags.AddText(&o.InviteesType, "invitees-type", "",
                      "invitees mutation strategy: replace | add | remove (required when "
                      "--invitees is set)");
        BindSettingsFlags(cmd, o, "auto speech recognition");
      });
}

}  // namespace confab::cmd::meeting
