"""End-to-end tests of the `report` group against the fake meeting service: the paging each set
of arguments sends, the refusals that send nothing, the deprecated flags, and the printed answer
(the service's field filter, then the converters)."""

from __future__ import annotations

import base64

import pytest

from confab_e2e import Sent, error_line

PARTICIPANTS = "/v1/meetings/m1/participants"
WAITING_ROOM = "/v1/meeting/m1/waiting-room"
OPERATOR = "operator_id=open_1&operator_id_type=2"
CLAMPED = "Error: page-size clamped to 100 (valid range: 1~100)\n"
POS_NOTICE = "Flag --pos has been deprecated, use --page-token instead\n"
SIZE_NOTICE = "Flag --size has been deprecated, use --page-size instead\n"
PAGE_NOTICE = "Flag --page has been deprecated, use --page-token instead\n"


def participants(query: str) -> Sent:
    return Sent("GET", PARTICIPANTS, query, api="report_participants")


def waiting_room(query: str) -> Sent:
    return Sent("GET", WAITING_ROOM, query, api="report_waiting_room_log")


SENT = [
    ("participants-token-paging-by-default", ["participants", "--meeting-id", "m1"],
     participants(f"{OPERATOR}&page_size=100&page_token=&page_type=1"), ""),
    ("participants-position-zero", ["participants", "--meeting-id", "m1", "--pos", "0"],
     participants(f"{OPERATOR}&page_type=0&pos=0&size=0"), POS_NOTICE),
    ("participants-position-ignores-page-size",
     ["participants", "--meeting-id", "m1", "--pos", "0", "--page-size", "0"],
     participants(f"{OPERATOR}&page_type=0&pos=0&size=0"), POS_NOTICE),
    ("participants-size-unclamped",
     ["participants", "--meeting-id", "m1", "--pos", "5", "--size", "500"],
     participants(f"{OPERATOR}&page_type=0&pos=5&size=500"), POS_NOTICE + SIZE_NOTICE),
    ("participants-token-wins-over-position",
     ["participants", "--meeting-id", "m1", "--page-token", "T", "--pos", "5",
      "--page-size", "300"],
     participants(f"{OPERATOR}&page_size=100&page_token=T&page_type=1"), POS_NOTICE + CLAMPED),
    ("participants-negative-position-is-token-paging",
     ["participants", "--meeting-id", "m1", "--pos", "-3", "--page-size", "7"],
     participants(f"{OPERATOR}&page_size=7&page_token=&page_type=1"), POS_NOTICE),
    ("participants-sub-meeting-and-times",
     ["participants", "--meeting-id", "m1", "--sub-meeting-id", "s1",
      "--start", "2026-03-12T14:00+08:00", "--end", "2026-03-12T06:00:00Z"],
     participants(f"end_time=1773295200&{OPERATOR}&page_size=100&page_token=&page_type=1"
                  "&start_time=1773295200&sub_meeting_id=s1"), ""),
    ("waiting-room-token-paging-by-default", ["waiting-room-log", "--meeting-id", "m1"],
     waiting_room(f"{OPERATOR}&page_size=100&page_token=&page_type=1"), ""),
    ("waiting-room-page", ["waiting-room-log", "--meeting-id", "m1", "--page", "2"],
     waiting_room(f"{OPERATOR}&page=2&page_size=100&page_type=0"), PAGE_NOTICE),
    ("waiting-room-token-wins-over-page",
     ["waiting-room-log", "--meeting-id", "m1", "--page", "2", "--page-token", "T"],
     waiting_room(f"{OPERATOR}&page_size=100&page_token=T&page_type=1"), PAGE_NOTICE),
    ("waiting-room-page-size-clamped",
     ["waiting-room-log", "--meeting-id", "m1", "--page", "1", "--page-size", "101"],
     waiting_room(f"{OPERATOR}&page=1&page_size=100&page_type=0"), PAGE_NOTICE + CLAMPED),
    ("waiting-room-id-escaped", ["waiting-room-log", "--meeting-id", "a b"],
     Sent("GET", "/v1/meeting/a%20b/waiting-room",
          f"{OPERATOR}&page_size=100&page_token=&page_type=1", api="report_waiting_room_log"), ""),
]


@pytest.mark.parametrize("args, sent, stderr", [case[1:] for case in SENT],
                         ids=[case[0] for case in SENT])
def test_request(confab, meetings, args, sent, stderr):
    meetings.expect(sent.method, sent.path)
    result = confab("report", *args)
    assert (result.status, result.stderr) == (0, stderr)
    [request] = meetings.requests
    sent.check(request)


TIME_FORMAT_ERROR = ("%s format error: failed to parse time format: %s, supported formats: "
                     "YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z for UTC)")
ILLEGAL_PAGE_SIZE = "illegal page size, must larger equal than 1 and less equal than 100"

REFUSED = [
    ("participants-no-meeting", ["participants"], 'required flag(s) "meeting-id" not set', ""),
    ("participants-page-size-zero", ["participants", "--meeting-id", "m1", "--page-size", "0"],
     ILLEGAL_PAGE_SIZE, ""),
    ("participants-bad-start", ["participants", "--meeting-id", "m1", "--start", "yesterday"],
     TIME_FORMAT_ERROR % ("--start", "yesterday"), ""),
    ("participants-start-without-zone",
     ["participants", "--meeting-id", "m1", "--start", "2026-03-12T14:00"],
     TIME_FORMAT_ERROR % ("--start", "2026-03-12T14:00"), ""),
    ("participants-bad-end", ["participants", "--meeting-id", "m1",
                              "--start", "2026-03-12T14:00+08:00", "--end", "later"],
     TIME_FORMAT_ERROR % ("--end", "later"), ""),
    ("participants-dot", ["participants", "--meeting-id", "."],
     'flag:--meeting-id, invalid value: "."', ""),
    ("participants-pos-not-integer", ["participants", "--meeting-id", "m1", "--pos", "x"],
     'invalid argument "x" for "--pos" flag: parsing "x": invalid syntax', ""),
    ("waiting-room-no-meeting", ["waiting-room-log"], 'required flag(s) "meeting-id" not set', ""),
    ("waiting-room-page-size-negative",
     ["waiting-room-log", "--meeting-id", "m1", "--page", "3", "--page-size", "-1"],
     ILLEGAL_PAGE_SIZE, PAGE_NOTICE),
    ("waiting-room-dot-dot", ["waiting-room-log", "--meeting-id", ".."],
     'flag:--meeting-id, invalid value: ".."', ""),
]


@pytest.mark.parametrize("args, message, notices", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message, notices):
    result = confab("report", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", notices + error_line(message))
    assert meetings.requests == []


def encoded(text: str, alphabet=base64.b64encode) -> str:
    return alphabet(text.encode()).decode()


PARTICIPANT = {"join_time": "1773295200", "user_name": encoded("Ann"), "user_role": 2}

PRINTED = [
    ("filter-names-removed",
     {"filter_field": " join_time , user_name ,", "participants": [PARTICIPANT, PARTICIPANT]},
     '{"participants":[{"user_role":"主持人"},{"user_role":"主持人"}]}'),
    ("filter-not-a-text", {"filter_field": 7, "participants": [{"user_role": 6}]},
     '{"participants":[{"user_role":"联席主持人"}]}'),
    ("no-filter-converted",
     {"participants": [{"join_time": 1773295200000, "left_time": 1773298800,
                        "instanceid": 9, "subject": encoded("周会")}]},
     '{"participants":[{"instanceid":"voip/sip 设备","join_time":"2026-03-12T14:00:00+08:00",'
     '"left_time":"2026-03-12T15:00:00+08:00","subject":"周会"}]}'),
    ("names-decoded",
     {"participants": [{"user_name": encoded("Zoë?>", base64.urlsafe_b64encode)},
                       {"user_name": "not base64!"}, {"user_name": "Kyle"}]},
     '{"participants":[{"user_name":"Zoë?>"},{"user_name":"not base64!"},'
     '{"user_name":"+)^"}]}'),
]


@pytest.mark.parametrize("answer, data", [case[1:] for case in PRINTED],
                         ids=[case[0] for case in PRINTED])
def test_participants_prints(confab, meetings, answer, data):
    meetings.expect("GET", PARTICIPANTS, answer, trace="trace-7")
    result = confab("report", "participants", "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == f'{{"trace_id":"trace-7","message":"success","data":{data}}}\n'


def test_waiting_room_prints_without_roles(confab, meetings):
    meetings.expect("GET", WAITING_ROOM, {"members": [
        {"user_name": encoded("Bo"), "join_time": 1773295200, "user_role": 1, "instanceid": 1}]})
    result = confab("report", "waiting-room-log", "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == (
        '{"trace_id":"trace-1","message":"success","data":{"members":[{"instanceid":"PC",'
        '"join_time":"2026-03-12T14:00:00+08:00","user_name":"Bo","user_role":1}]}}\n')


@pytest.mark.parametrize("leaf, hidden, shown", [
    ("participants", ["--pos", "--size"], ["--page-token", "--page-size", "--sub-meeting-id"]),
    ("waiting-room-log", ["--page "], ["--page-token", "--page-size"]),
])
def test_help_hides_deprecated_flags(confab, leaf, hidden, shown):
    result = confab("report", leaf, "--help")
    assert result.status == 0
    assert [flag for flag in hidden if flag in result.stdout] == []
    assert [flag for flag in shown if flag not in result.stdout] == []


def test_participants_compact_after_the_filter(confab, meetings):
    # The field filter runs before the compact field list drops `filter_field`.
    meetings.expect("GET", "/v1/api/compact-schema", {"compact_fields": ["participants"]})
    meetings.expect("GET", PARTICIPANTS, {"filter_field": "user_name", "total": 1,
                                          "participants": [PARTICIPANT]})
    result = confab("--compact", "report", "participants", "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == (
        '{"data":{"participants":[{"join_time":"2026-03-12T14:00:00+08:00",'
        '"user_role":"主持人"}]}}\n')
