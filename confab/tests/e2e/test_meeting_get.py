"""End-to-end tests of `confab meeting get` against the fake meeting service: the request each
set of arguments sends, the refusals that send nothing, and the printed envelope."""

from __future__ import annotations

import pytest

from confab_e2e import Sent, error_line

SENT = [
    ("by-id", ["--meeting-id", "m1"],
     Sent("GET", "/v1/meetings/m1", "instanceid=1&operator_id=open_1&operator_id_type=2",
          api="meeting_get_by_id")),
    ("id-wins-over-code", ["--meeting-id", "m1", "--meeting-code", "123456789"],
     Sent("GET", "/v1/meetings/m1", "instanceid=1&operator_id=open_1&operator_id_type=2",
          api="meeting_get_by_id")),
    ("by-code", ["--meeting-code", "123456789"],
     Sent("GET", "/v1/meetings", "instanceid=1&meeting_code=123456789&userid=open_1",
          api="meeting_get_by_code")),
    ("share-text-code", ["--meeting-code", " #Velora会议：123-456 789 "],
     Sent("GET", "/v1/meetings", "instanceid=1&meeting_code=123456789&userid=open_1",
          api="meeting_get_by_code")),
    ("share-text-code-in-unicode-spaces", ["--meeting-code", "\u3000#Velora会议：123-456 789\u00a0"],
     Sent("GET", "/v1/meetings", "instanceid=1&meeting_code=123456789&userid=open_1",
          api="meeting_get_by_code")),
    ("empty-id-with-code", ["--meeting-id", "", "--meeting-code", "42"],
     Sent("GET", "/v1/meetings", "instanceid=1&meeting_code=42&userid=open_1",
          api="meeting_get_by_code")),
    ("id-escaped-as-one-segment", ["--meeting-id", "a/b?c#d%e f"],
     Sent("GET", "/v1/meetings/a%2Fb%3Fc%23d%25e%20f",
          "instanceid=1&operator_id=open_1&operator_id_type=2", api="meeting_get_by_id")),
    ("dots-inside-an-id", ["--meeting-id", "..m"],
     Sent("GET", "/v1/meetings/..m", "instanceid=1&operator_id=open_1&operator_id_type=2",
          api="meeting_get_by_id")),
    ("positional-arguments-ignored", ["extra", "--meeting-id", "m1"],
     Sent("GET", "/v1/meetings/m1", "instanceid=1&operator_id=open_1&operator_id_type=2",
          api="meeting_get_by_id")),
]


@pytest.mark.parametrize("args, sent", [case[1:] for case in SENT], ids=[case[0] for case in SENT])
def test_request(confab, meetings, args, sent):
    meetings.expect(sent.method, sent.path)
    result = confab("meeting", "get", *args)
    assert (result.status, result.stderr) == (0, "")
    [request] = meetings.requests
    sent.check(request)


REFUSED = [
    ("neither-flag", [],
     "at least one of the flags in the group [meeting-id meeting-code] is required"),
    ("empty-id", ["--meeting-id", ""], "--meeting-id or --meeting-code is empty"),
    ("empty-code", ["--meeting-code", ""], "--meeting-id or --meeting-code is empty"),
    ("dot", ["--meeting-id", "."], 'flag:--meeting-id, invalid value: "."'),
    ("dot-dot", ["--meeting-id", ".."], 'flag:--meeting-id, invalid value: ".."'),
    ("dot-dot-in-blanks", ["--meeting-id", " .. "], 'flag:--meeting-id, invalid value: " .. "'),
]


@pytest.mark.parametrize("args, message", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("meeting", "get", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []


def test_needs_a_session(signed_out, meetings):
    result = signed_out.run("meeting", "get", "--meeting-id", "m1", env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (
        1, "", error_line("user config is empty, please use 'confab auth login'"))


def test_prints_the_answer_converted(confab, meetings):
    meetings.expect("GET", "/v1/meetings/m1", {
        "meeting_number": 1,
        "meeting_info_list": [{
            "subject": "<Plan> & review",
            "start_time": "1773295200",
            "end_time": 1773298800000,
            "status": "MEETING_STATE_ENDED",
            "meeting_type": 1,
            "recurring_rule": {"recurring_type": 2, "until_type": 1, "until_date": 0},
            "time_zone": "QXNpYS9TaGFuZ2hhaQ==",
            "settings": {"status": "MEETING_STATE_INIT"},
        }],
    }, trace="trace-9")
    result = confab("meeting", "get", "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == (
        '{"trace_id":"trace-9","message":"success","data":{"meeting_info_list":[{'
        '"end_time":"2026-03-12T15:00:00+08:00","meeting_type":"周期性会议",'
        '"recurring_rule":{"recurring_type":"每周","until_date":"","until_type":"按次数结束重复"},'
        '"settings":{"status":"MEETING_STATE_INIT"},'
        '"start_time":"2026-03-12T14:00:00+08:00","status":"已删除",'
        '"subject":"<Plan> & review","time_zone":"Asia/Shanghai"}],"meeting_number":1}}\n')


NOT_JSON = [
    ("nul-between-two-objects", b'{"a":1}\x00{"b":2}', r'"{\"a\":1}\u0000{\"b\":2}"'),
    ("byte-order-mark-first", b'\xef\xbb\xbf{"a":1}', '"\ufeff{\\"a\\":1}"'),
    ("second-object-after-white-space", b'{"a":1} {"b":2}', r'"{\"a\":1} {\"b\":2}"'),
]


@pytest.mark.parametrize("body, data", [case[1:] for case in NOT_JSON],
                         ids=[case[0] for case in NOT_JSON])
def test_an_answer_that_is_not_one_json_value_prints_as_text(confab, meetings, body, data):
    meetings.expect("GET", "/v1/meetings/m1", body, trace="trace-3")
    result = confab("meeting", "get", "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == f'{{"trace_id":"trace-3","message":"success","data":{data}}}\n'


def test_service_refusal_is_reported(confab, meetings):
    meetings.expect("GET", "/v1/meetings/m1", {"error_info": {"new_error_code": 1}},
                    status=404, trace="trace-4")
    result = confab("meeting", "get", "--meeting-id", "m1")
    assert (result.status, result.stdout) == (1, "")
    assert result.stderr == error_line(
        'request failed, http status:404, business err: {"error_info": {"new_error_code": 1}}, '
        "trace:trace-4")
