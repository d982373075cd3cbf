"""End-to-end tests of `confab meeting cancel`, `list`, `list-ended` and `search`: the request
each set of arguments sends, the refusals that send nothing, and what their output options do
to the answer."""

from __future__ import annotations

import json

import pytest

from confab_e2e import Sent, error_line

START, END = "2026-03-12T14:00+08:00", "2026-03-12T15:00+08:00"
START_S, END_S = 1773295200, 1773298800
BAD_TIME = ("format error: failed to parse time format: {}, supported formats: "
            "YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z for UTC)")
CLAMPED = "Error: page-size clamped to {0} (valid range: 1~{0})\n"


def cancelled(path="/v1/meetings/m1/cancel", **members):
    body = {"userid": "open_1", "reason_code": 0, "instanceid": 1, "meetingId": "m1",
            "meeting_type": 0, **members}
    return Sent("POST", path, body=body, api="meeting_cancel")


def listed(query):
    return Sent("GET", "/v1/meetings", query, api="meeting_list")


def ended(query):
    return Sent("GET", "/v1/history/meetings/open_1", query, api="meeting_list_ended")


def searched(query):
    return Sent("GET", "/v1/meetings/search-meetings", query, api="meeting_search")


SEARCH_PAGING = "operator_id=open_1&operator_id_type=2&page_size=30&page_token="

SENT = [
    ("cancel", ["cancel", "--meeting-id", "m1"], cancelled(), ""),
    ("cancel-sub-meeting", ["cancel", "--meeting-id", "m1", "--sub-meeting-id", "s1",
                            "--meeting-type", "5"],
     cancelled(sub_meeting_id="s1", meeting_type=5), ""),
    ("cancel-escaped-id", ["cancel", "--meeting-id", "m 1"],
     cancelled(path="/v1/meetings/m%201/cancel", meetingId="m 1"), ""),
    ("list-defaults", ["list"],
     listed("instanceid=1&page_size=20&page_token=&page_type=1&userid=open_1"), ""),
    ("list-start", ["list", "--start", START, "--show-all-sub", "3"],
     listed(f"instanceid=1&is_show_all_sub_meetings=3&page_size=20&page_token=&page_type=1&"
            f"pos={START_S}&userid=open_1"), ""),
    ("list-token-hides-start", ["list", "--page-token", "t1", "--start", START, "--end", END],
     listed("instanceid=1&page_size=20&page_token=t1&page_type=1&userid=open_1"), ""),
    ("list-size-clamped", ["list", "--page-size", "50"],
     listed("instanceid=1&page_size=20&page_token=&page_type=1&userid=open_1"), CLAMPED.format(20)),
    ("ended-defaults", ["list-ended"], ended("page_size=30&page_token=&page_type=1"), ""),
    ("ended-page", ["list-ended", "--page", "3"], ended("page=3&page_size=30&page_type=0"),
     "Flag --page has been deprecated, use --page-token instead\n"),
    ("ended-token-wins", ["list-ended", "--page", "3", "--page-token", "t"],
     ended("page_size=30&page_token=t&page_type=1"),
     "Flag --page has been deprecated, use --page-token instead\n"),
    ("ended-window", ["list-ended", "--start", START, "--end", END, "--page-size", "31"],
     ended(f"end_time={END_S}&page_size=30&page_token=&page_type=1&start_time={START_S}"),
     CLAMPED.format(30)),
    ("search-paging-only", ["search"], searched(SEARCH_PAGING), ""),
    ("search-query", ["search", "--query", "周会 plan", "--query-field", "subject"],
     searched(SEARCH_PAGING + "&q=%E5%91%A8%E4%BC%9A+plan&q_fields=subject"), ""),
    ("search-code-and-window", ["search", "--meeting-code", "#Velora会议:123-456",
                                "--start", START, "--end", END],
     searched(f"from=2026-03-12T14%3A00%2B08%3A00&meeting_code=123456&{SEARCH_PAGING}"
              "&to=2026-03-12T15%3A00%2B08%3A00"), ""),
    ("search-start-alone", ["search", "--start", END],
     searched(f"from=2026-03-12T15%3A00%2B08%3A00&{SEARCH_PAGING}"), ""),
    ("search-fifty-characters", ["search", "--query", "会" * 50],
     searched(SEARCH_PAGING + "&q=" + "%E4%BC%9A" * 50 + "&q_fields=all"), ""),
]


@pytest.mark.parametrize("args, sent, err", [c[1:] for c in SENT], ids=[c[0] for c in SENT])
def test_request(confab, meetings, args, sent, err):
    meetings.expect(sent.method, sent.path)
    result = confab("meeting", *args)
    assert (result.status, result.stderr) == (0, err)
    [request] = meetings.requests
    sent.check(request)


REFUSED = [
    ("cancel-without-id", ["cancel"], 'required flag(s) "meeting-id" not set'),
    ("cancel-dot", ["cancel", "--meeting-id", "."], 'flag:--meeting-id, invalid value: "."'),
    ("list-size-zero", ["list", "--page-size", "0"],
     "illegal page size, must larger equal than 1 and less equal than 20"),
    ("list-bad-start", ["list", "--start", "2026-03-12"], "--start " + BAD_TIME.format("2026-03-12")),
    ("list-bad-end", ["list", "--end", "x"], "--end " + BAD_TIME.format("x")),
    ("ended-size-negative", ["list-ended", "--page-size", "-1"],
     "illegal page size, must larger equal than 1 and less equal than 30"),
    ("ended-bad-end", ["list-ended", "--end", "2026-02-30T00:00Z"],
     "--end " + BAD_TIME.format("2026-02-30T00:00Z")),
    ("search-equal-window", ["search", "--start", START, "--end", START],
     "--start must be earlier than --end"),
    ("search-reversed-window", ["search", "--start", END, "--end", START],
     "--start must be earlier than --end"),
    ("search-fifty-one-characters", ["search", "--query", "会" * 51],
     "flag:--query, character limit exceeded, limit: 50, actual: 51"),
    ("search-bad-start", ["search", "--start", "noon"], "--start " + BAD_TIME.format("noon")),
]


@pytest.mark.parametrize("args, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("meeting", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []


def envelope_data(result):
    assert (result.status, result.stderr) == (0, "")
    return json.loads(result.stdout)["data"]


def test_list_filters_the_answer_by_the_window(confab, meetings):
    meetings.expect("GET", "/v1/meetings", {"meeting_number": 3, "meeting_info_list": [
        {"meeting_id": "early", "start_time": str(START_S - 60), "end_time": str(END_S)},
        {"meeting_id": "inside", "start_time": str(START_S * 1000), "end_time": str(END_S),
         "status": "MEETING_STATE_STARTED", "is_show_all_sub_meetings": 1},
        {"meeting_id": "late", "start_time": str(START_S), "end_time": str(END_S + 1)},
    ]})
    data = envelope_data(confab("meeting", "list", "--start", START, "--end", END))
    assert data == {"meeting_number": 1, "meeting_info_list": [
        {"meeting_id": "inside", "start_time": "2026-03-12T14:00:00+08:00",
         "end_time": "2026-03-12T15:00:00+08:00", "status": "会议中",
         "is_show_all_sub_meetings": "yes"}]}


def test_compact_output_keeps_the_listed_fields(confab, meetings):
    meetings.expect("GET", "/v1/api/compact-schema",
                    {"compact_fields": ["meeting_info_list.meeting_id"]})
    meetings.expect("GET", "/v1/meetings", {"meeting_number": 1, "meeting_info_list": [
        {"meeting_id": "m1", "subject": "s"}]})
    result = confab("--compact", "meeting", "list")
    assert result.stdout == '{"data":{"meeting_info_list":[{"meeting_id":"m1"}]}}\n'
    schema, listing = meetings.requests
    Sent("GET", "/v1/api/compact-schema",
         "cmd=meeting_list&operator_id=open_1&operator_id_type=2&source=CLI",
         api="meeting_list").check(schema)
    assert listing.header("Confab-Cli-Name") == "meeting_list"


def test_compact_without_a_field_list_keeps_the_data(confab, meetings):
    meetings.expect("GET", "/v1/api/compact-schema", "not json")
    meetings.expect("GET", "/v1/meetings", {"b": 1, "a": 2})
    result = confab("--compact", "meeting", "list")
    assert result.stdout == '{"data":{"a":2,"b":1}}\n'


@pytest.mark.parametrize("total, data", [
    (0, {"meetings": [{"meeting_type": "周期性会议", "status": "进行中"}]}),
    (3, {"meetings": [{"meeting_type": "周期性会议", "status": "进行中"}], "total_count": 3}),
], ids=["zero-total-dropped", "total-kept"])
def test_search_output(confab, meetings, total, data):
    meetings.expect("GET", "/v1/meetings/search-meetings", {
        "total_count": total, "meetings": [{"meeting_type": 1, "status": "in_progress"}]})
    assert envelope_data(confab("meeting", "search")) == data


def test_cancel_prints_the_answer_unchanged(confab, meetings):
    meetings.expect("POST", "/v1/meetings/m1/cancel", {"start_time": 1773295200}, trace="t-7")
    result = confab("meeting", "cancel", "--meeting-id", "m1", "--format", "json-pretty")
    assert result.stdout == ('{\n  "trace_id": "t-7",\n  "message": "success",\n  "data": {\n'
                             '    "start_time": 1773295200\n  }\n}\n')
