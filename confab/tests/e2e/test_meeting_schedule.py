"""End-to-end tests of `confab meeting create` and `meeting update`: the body each set of
arguments sends, the refusals that send nothing, and the printed envelope with its hints."""

from __future__ import annotations

import pytest

from confab_e2e import Sent, error_line

START, END = "2026-03-12T14:00+08:00", "2026-03-12T15:00+08:00"
START_S, END_S = "1773295200", "1773298800"
TIMES = ["--start", START, "--end", END]
CREATE_BASE = {"subject": "s", "start_time": START_S, "end_time": END_S, "password": "",
               "timezone": "", "meeting_type": 0, "type": 0, "instanceid": 1, "userid": "open_1"}
BAD_TIME = ("format error: failed to parse time format: {}, supported formats: "
            "YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z for UTC)")


def created(**members):
    return Sent("POST", "/v1/meetings", body={**CREATE_BASE, **members}, api="meeting_create")


CREATE_SENT = [
    ("required-flags-only", [], created()),
    ("seconds-and-utc", ["--start", "2026-03-12T06:00:00Z"], created()),
    ("texts", ["--password", "1234", "--timezone", "Asia/Shanghai"],
     created(password="1234", timezone="Asia/Shanghai")),
    ("recurring-defaults", ["--meeting-type", "1"],
     created(meeting_type=1, recurring_rule={"until_type": 0, "until_count": 7,
                                             "recurring_type": 0})),
    ("recurring-rule", ["--meeting-type", "1", "--recurring-type", "2", "--until-type", "1",
                        "--until-count", "5", "--until-date", "2026-04-01T00:00+08:00"],
     created(meeting_type=1, recurring_rule={"until_type": 1, "until_count": 5,
                                             "recurring_type": 2, "until_date": 1774972800})),
    ("recurring-flags-ignored", ["--recurring-type", "2", "--until-date", "bad"], created()),
    ("watermark-off-given", ["--water-mark-type", "2"],
     created(settings={"allow_screen_shared_watermark": False})),
    ("watermark-single-row", ["--water-mark-type", "0"],
     created(settings={"water_mark_type": 0, "allow_screen_shared_watermark": True})),
    ("false-switches", ["--audio-watermark=false", "--waiting-room=false", "--auto-asr=false"],
     created(settings={"audio_watermark": False, "auto_asr": False})),
    ("settings", ["--join-type", "2", "--waiting-room", "--auto-record-type", "cloud",
                  "--auto-asr"],
     created(settings={"only_user_join_type": 2, "auto_in_waiting_room": True,
                       "auto_record_type": "cloud", "auto_asr": True})),
    ("invitees-deduplicated", ["--invitees", "b,a", "--invitees", "b"],
     created(invitees=[{"userid": "a"}, {"userid": "b"}])),
    ("html-characters-escaped", ["--subject", "<a&b>"], created(subject="<a&b>")),
]


def run_sent(confab, meetings, command, args, sent, answer=None):
    meetings.expect(sent.method, sent.path, answer)
    result = confab("meeting", command, *args)
    assert (result.status, result.stderr) == (0, "")
    [request] = meetings.requests
    sent.check(request)
    return result


@pytest.mark.parametrize("args, sent", [c[1:] for c in CREATE_SENT], ids=[c[0] for c in CREATE_SENT])
def test_create_request(confab, meetings, args, sent):
    # The last occurrence of --subject and --start wins.
    run_sent(confab, meetings, "create", ["--subject", "s", *TIMES, *args], sent)


def refused(confab, meetings, command, args, message):
    result = confab("meeting", command, *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []


CREATE_REFUSED = [
    ("missing-required", [], 'required flag(s) "end", "start", "subject" not set'),
    ("start-without-zone", ["--subject", "s", "--start", "2026-03-12T14:00", "--end", END],
     "--start " + BAD_TIME.format("2026-03-12T14:00")),
    ("bad-end", ["--subject", "s", "--start", START, "--end", "tomorrow"],
     "--end " + BAD_TIME.format("tomorrow")),
    ("bad-until-date", ["--subject", "s", *TIMES, "--meeting-type", "1", "--until-date", "x"],
     "--until-date " + BAD_TIME.format("x")),
    ("empty-invitee", ["--subject", "s", *TIMES, "--invitees", "a,,b"],
     "flag: --invitees[1].open_id not be empty"),
    ("too-many-invitees", ["--subject", "s", *TIMES,
                           "--invitees", ",".join(f"u{i}" for i in range(101))],
     "invitees list is too long, max is 100"),
]


@pytest.mark.parametrize("args, message", [c[1:] for c in CREATE_REFUSED],
                         ids=[c[0] for c in CREATE_REFUSED])
def test_create_refused(confab, meetings, args, message):
    refused(confab, meetings, "create", args, message)


def test_create_prints_converted_data_and_lock_hints(confab, meetings):
    answer = {"meeting_info_list": [{"meeting_id": "m1", "start_time": 1773295200,
                                     "end_time": "1773298800", "only_user_join_type": 2,
                                     "settings": {"corp_lock_mask": 5}}],
              "settings": {"corp_lock_mask": 4}}
    result = run_sent(confab, meetings, "create", ["--subject", "s", *TIMES], created(), answer)
    assert result.stdout == (
        '{"trace_id":"trace-1","message":"success","data":{"meeting_info_list":[{'
        '"end_time":"2026-03-12T15:00:00+08:00","meeting_id":"m1","only_user_join_type":"invited",'
        '"settings":{"corp_lock_mask":5},"start_time":"2026-03-12T14:00:00+08:00"}],'
        '"settings":{"corp_lock_mask":4}},"hints":["Enterprise has locked the [Auto Recording] '
        'setting","Enterprise has locked the [Text Watermark] setting"]}\n')


def updated(path="/v1/meetings/m1", **members):
    return Sent("PUT", path, body={"userid": "open_1", "instanceid": 1, **members},
                api="meeting_update")


UPDATE_SENT = [
    ("meeting-id-only", [], updated()),
    ("given-meeting-type", ["--meeting-type", "0"], updated(meeting_type=0)),
    ("texts-when-set", ["--subject", "s", "--password", "", "--timezone", "UTC"],
     updated(subject="s", timezone="UTC")),
    ("times-as-text", TIMES, updated(start_time=START_S, end_time=END_S)),
    ("recurring-defaults", ["--meeting-type", "1"],
     updated(meeting_type=1, recurring_rule={"until_type": 0, "until_count": 7,
                                             "recurring_type": 0})),
    ("sub-meeting", ["--meeting-type", "1", "--sub-meeting-id", "sub1", *TIMES],
     updated(meeting_type=1, recurring_rule={"sub_meeting_id": "sub1"}, start_time=START_S,
             end_time=END_S)),
    ("sub-meeting-outside-recurring", ["--sub-meeting-id", "sub1", "--until-count", "3"],
     updated()),
    ("settings", ["--water-mark-type", "1", "--auto-record-type", "local"],
     updated(settings={"water_mark_type": 1, "allow_screen_shared_watermark": True,
                       "auto_record_type": "local"})),
    ("invitees-add-word-in-blanks", ["--invitees", "u1", "--invitees-type", " Add "],
     updated(invitees=[{"userid": "u1"}], invitees_operate_type=1)),
    ("invitees-add-word-in-unicode-spaces",
     ["--invitees", "u1", "--invitees-type", "\u00a0add\u3000"],
     updated(invitees=[{"userid": "u1"}], invitees_operate_type=1)),
    ("invitees-remove", ["--invitees", "u2,u1", "--invitees-type", "remove"],
     updated(invitees=[{"userid": "u1"}, {"userid": "u2"}], invitees_operate_type=2)),
    ("invitees-replace-with-none", ["--invitees", "", "--invitees-type", "REPLACE"],
     updated(invitees=[], invitees_operate_type=3)),
    ("meeting-id-escaped", ["--meeting-id", "a/b"], updated(path="/v1/meetings/a%2Fb")),
]


@pytest.mark.parametrize("args, sent", [c[1:] for c in UPDATE_SENT], ids=[c[0] for c in UPDATE_SENT])
def test_update_request(confab, meetings, args, sent):
    run_sent(confab, meetings, "update", ["--meeting-id", "m1", *args], sent)


EXCLUSION = ("--sub-meeting-id cannot be used together with --{}: either update a single "
             "sub-meeting's time, or update the recurring rule")
UPDATE_REFUSED = [
    ("missing-meeting-id", [], 'required flag(s) "meeting-id" not set'),
    ("dot-dot-meeting-id", ["--meeting-id", ".."], 'flag:--meeting-id, invalid value: ".."'),
    ("dot-dot-meeting-id-in-ideographic-spaces", ["--meeting-id", "\u3000..\u3000"],
     'flag:--meeting-id, invalid value: "\\u3000..\\u3000"'),
    ("bad-start", ["--meeting-id", "m1", "--start", "2026-13-01T00:00Z"],
     "--start " + BAD_TIME.format("2026-13-01T00:00Z")),
    ("sub-meeting-with-default-count", ["--meeting-id", "m1", "--meeting-type", "1",
                                        "--sub-meeting-id", "s", "--until-count", "7"],
     EXCLUSION.format("until-count")),
    ("sub-meeting-first-flag-named", ["--meeting-id", "m1", "--meeting-type", "1",
                                      "--sub-meeting-id", "s", "--until-date", "x",
                                      "--recurring-type", "1"],
     EXCLUSION.format("recurring-type")),
    ("bad-until-date", ["--meeting-id", "m1", "--meeting-type", "1", "--until-date", "soon"],
     "--until-date " + BAD_TIME.format("soon")),
    ("invitees-without-type", ["--meeting-id", "m1", "--invitees", "u1"],
     "--invitees-type is required when --invitees is set (replace | add | remove)"),
    ("type-without-invitees", ["--meeting-id", "m1", "--invitees-type", "add"],
     "--invitees is required when --invitees-type is set"),
    ("unknown-strategy", ["--meeting-id", "m1", "--invitees", "u1", "--invitees-type", " move"],
     '--invitees-type must be one of: replace, add, remove (got " move")'),
    ("zero-width-space-is-no-white-space",
     ["--meeting-id", "m1", "--invitees", "u1", "--invitees-type", "\u200badd"],
     '--invitees-type must be one of: replace, add, remove (got "\\u200badd")'),
    ("empty-invitee", ["--meeting-id", "m1", "--invitees", ",u1", "--invitees-type", "add"],
     "flag: --invitees[0].open_id not be empty"),
]


@pytest.mark.parametrize("args, message", [c[1:] for c in UPDATE_REFUSED],
                         ids=[c[0] for c in UPDATE_REFUSED])
def test_update_refused(confab, meetings, args, message):
    refused(confab, meetings, "update", args, message)


def test_password_is_masked_in_the_log(confab, meetings, signed_in):
    run_sent(confab, meetings, "update", ["--meeting-id", "m1", "--password", "987654"],
             updated(password="987654"))
    logs = "".join(path.read_text() for path in (signed_in.config / "logs").iterdir())
    assert "987654" not in logs
    assert "command: confab meeting update  --meeting-id m1 --password ******" in logs
