"""End-to-end tests of the `confab record` leaves against the fake meeting service: the request
each set of arguments sends (with the notices the parser and the page-size clamp print), the
refusals that send nothing, the printed envelopes with their conversions, and the access
password kept out of the log."""

from __future__ import annotations

import json

import pytest

from confab_e2e import Sent, error_line

OPERATOR = "operator_id=open_1&operator_id_type=2"
FIRST_PAGE = "page_size=30&page_token=&page_type=1"
# 2026-03-12T14:00+08:00 and 15:00 the same day.
T14, T15 = 1773295200, 1773298800
PAGE_NOTICE = "Flag --page has been deprecated, use --page-token instead\n"
CLAMPED = error_line("page-size clamped to 30 (valid range: 1~30)")


def sent_list(query: str) -> Sent:
    return Sent("GET", "/v1/mcp/records", query, api="record_list")


def sent_address(query: str) -> Sent:
    return Sent("GET", "/v1/mcp/addresses", query, api="record_address")


def sent_search(query: str) -> Sent:
    return Sent("GET", "/v1/mcp/records/search", query, api="record_search")


SEARCH_DEFAULTS = f"file_type=all&{OPERATOR}&page_size=30&page_token="
# Fifty characters of three scripts: the limit counts characters, not bytes.
FIFTY = "录音" * 20 + "éé" * 4 + "ab"

SENT = [
    # record list
    ("list-by-meeting-id", ["list", "--meeting-id", "m1"],
     sent_list(f"meeting_id=m1&{OPERATOR}&{FIRST_PAGE}"), ""),
    ("list-by-time-range",
     ["list", "--start", "2026-03-12T14:00+08:00", "--end", "2026-03-12T15:00:00+08:00"],
     sent_list(f"end_time={T15}&{OPERATOR}&{FIRST_PAGE}&start_time={T14}"), ""),
    ("list-end-before-start-sent-as-is",
     ["list", "--start", "2026-03-12T15:00+08:00", "--end", "2026-03-12T14:00+08:00"],
     sent_list(f"end_time={T14}&{OPERATOR}&{FIRST_PAGE}&start_time={T15}"), ""),
    ("list-meeting-id-with-start-only", ["list", "--meeting-id", "m1", "--start", "2026-03-12T06:00Z"],
     sent_list(f"meeting_id=m1&{OPERATOR}&{FIRST_PAGE}&start_time={T14}"), ""),
    ("list-by-code-without-hyphens", ["list", "--meeting-code", "123-456-789"],
     sent_list(f"meeting_code=123456789&{OPERATOR}&{FIRST_PAGE}"), ""),
    ("list-page-alone", ["list", "--meeting-id", "m1", "--page", "3"],
     sent_list(f"meeting_id=m1&{OPERATOR}&page=3&page_size=30&page_type=0"), PAGE_NOTICE),
    ("list-token-wins-over-page", ["list", "--meeting-id", "m1", "--page", "3", "--page-token", "tk"],
     sent_list(f"meeting_id=m1&{OPERATOR}&page_size=30&page_token=tk&page_type=1"), PAGE_NOTICE),
    ("list-page-size-clamped", ["list", "--meeting-id", "m1", "--page-size", "45"],
     sent_list(f"meeting_id=m1&{OPERATOR}&{FIRST_PAGE}"), CLAMPED),
    ("list-page-size-one", ["list", "--meeting-id", "m1", "--page-size", "1"],
     sent_list(f"meeting_id=m1&{OPERATOR}&page_size=1&page_token=&page_type=1"), ""),
    ("list-positional-arguments-ignored", ["list", "extra", "--meeting-id", "m1"],
     sent_list(f"meeting_id=m1&{OPERATOR}&{FIRST_PAGE}"), ""),
    # record address
    ("address", ["address", "--meeting-record-id", "r1"],
     sent_address(f"meeting_record_id=r1&{OPERATOR}&{FIRST_PAGE}"), ""),
    ("address-explicitly-empty-id", ["address", "--meeting-record-id", ""],
     sent_address(f"meeting_record_id=&{OPERATOR}&{FIRST_PAGE}"), ""),
    ("address-page-alone", ["address", "--meeting-record-id", "r1", "--page", "2"],
     sent_address(f"meeting_record_id=r1&{OPERATOR}&page=2&page_size=30&page_type=0"),
     "Flag --page has been deprecated, use page-token instead\n"),
    ("address-page-size-clamped", ["address", "--meeting-record-id", "r1", "--page-size", "31",
                                   "--page-token", "tk"],
     sent_address(f"meeting_record_id=r1&{OPERATOR}&page_size=30&page_token=tk&page_type=1"),
     CLAMPED),
    # record search
    ("search-defaults", ["search"], sent_search(SEARCH_DEFAULTS), ""),
    ("search-field-without-query-unsent", ["search", "--query-field", "subject"],
     sent_search(SEARCH_DEFAULTS), ""),
    ("search-query-with-default-field", ["search", "--query", "plan & review"],
     sent_search(f"{SEARCH_DEFAULTS}&q=plan+%26+review&q_fields=all"), ""),
    ("search-fifty-characters", ["search", "--query", FIFTY, "--query-field", "timeline"],
     sent_search(f"{SEARCH_DEFAULTS}&q=" + "%E5%BD%95%E9%9F%B3" * 20 + "%C3%A9%C3%A9" * 4
                 + "ab&q_fields=timeline"), ""),
    ("search-times-as-typed",
     ["search", "--start", "2026-03-12T14:00+08:00", "--end", "2026-03-12T15:00:30Z"],
     sent_search(f"file_type=all&from=2026-03-12T14%3A00%2B08%3A00&{OPERATOR}&page_size=30"
                 "&page_token=&to=2026-03-12T15%3A00%3A30Z"), ""),
    ("search-start-only", ["search", "--start", "2026-03-12T14:00+08:00"],
     sent_search(f"file_type=all&from=2026-03-12T14%3A00%2B08%3A00&{OPERATOR}&page_size=30"
                 "&page_token="), ""),
    ("search-meeting-and-file-type",
     ["search", "--meeting-id", "m1", "--meeting-code", "#Velora会议：123-456 789",
      "--file-type", "audio", "--page-size", "99", "--page-token", "tk"],
     sent_search(f"file_type=audio&meeting_code=123456789&meeting_id=m1&{OPERATOR}"
                 "&page_size=30&page_token=tk"), CLAMPED),
    # record smart-minutes
    ("smart-minutes-default-lang", ["smart-minutes", "--record-file-id", "f1"],
     Sent("GET", "/v1/smart/minutes/f1", f"lang=default&{OPERATOR}", api="record_smart_minutes"),
     ""),
    ("smart-minutes-lang-and-pwd",
     ["smart-minutes", "--record-file-id", "f1", "--lang", "ja", "--pwd", "s3cr&t"],
     Sent("GET", "/v1/smart/minutes/f1", f"lang=ja&{OPERATOR}&pwd=s3cr%26t",
          api="record_smart_minutes"), ""),
    ("smart-minutes-id-escaped-as-one-segment", ["smart-minutes", "--record-file-id", "a/b?c"],
     Sent("GET", "/v1/smart/minutes/a%2Fb%3Fc", f"lang=default&{OPERATOR}",
          api="record_smart_minutes"), ""),
    ("smart-minutes-dots-inside-an-id", ["smart-minutes", "--record-file-id", "..f"],
     Sent("GET", "/v1/smart/minutes/..f", f"lang=default&{OPERATOR}",
          api="record_smart_minutes"), ""),
    # record transcript-get, -paragraphs, -search
    ("transcript-get-minimal", ["transcript-get", "--record-file-id", "f1"],
     Sent("GET", "/v1/records/mcp/transcripts/details", f"{OPERATOR}&record_file_id=f1",
          api="record_transcript_get"), ""),
    ("transcript-get-all-flags",
     ["transcript-get", "--record-file-id", "f1", "--meeting-id", "m1", "--pid", "p7",
      "--limit", "ten"],
     Sent("GET", "/v1/records/mcp/transcripts/details",
          f"limit=ten&meeting_id=m1&{OPERATOR}&pid=p7&record_file_id=f1",
          api="record_transcript_get"), ""),
    ("transcript-paragraphs", ["transcript-paragraphs", "--record-file-id", "f/1",
                               "--meeting-id", "m1"],
     Sent("GET", "/v1/records/mcp/transcripts/paragraphs",
          f"meeting_id=m1&{OPERATOR}&record_file_id=f%2F1", api="record_transcript_paragraphs"),
     ""),
    ("transcript-search", ["transcript-search", "--record-file-id", "f1", "--text", "预算"],
     Sent("GET", "/v1/records/mcp/transcripts/search",
          f"{OPERATOR}&record_file_id=f1&text=%E9%A2%84%E7%AE%97", api="record_transcript_search"),
     ""),
    ("transcript-search-explicitly-empty-text",
     ["transcript-search", "--record-file-id", "f1", "--text", "", "--meeting-id", "m1"],
     Sent("GET", "/v1/records/mcp/transcripts/search",
          f"meeting_id=m1&{OPERATOR}&record_file_id=f1&text=", api="record_transcript_search"),
     ""),
    # record permission-apply-prepare, -commit
    ("permission-apply-prepare", ["permission-apply-prepare", "--meeting-record-id", "r1"],
     Sent("GET", "/v1/records/mcp/permission-apply/prepare", f"meeting_record_id=r1&{OPERATOR}",
          api="record_permission_apply_prepare"), ""),
    ("permission-apply-commit-alone",
     ["permission-apply-commit", "--meeting-record-id", "r1", "--meeting-id", "m1"],
     Sent("GET", "/v1/records/mcp/permission-apply/commit",
          f"meeting_id=m1&meeting_record_id=r1&{OPERATOR}",
          api="record_permission_apply_commit"), ""),
]


@pytest.mark.parametrize("args, sent, stderr", [case[1:] for case in SENT],
                         ids=[case[0] for case in SENT])
def test_request(confab, meetings, args, sent, stderr):
    meetings.expect(sent.method, sent.path)
    result = confab("record", *args)
    assert (result.status, result.stderr) == (0, stderr)
    [request] = meetings.requests
    sent.check(request)


TIME_FORMATS = ("YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z for UTC)")

GROUP_REQUIRED = ("one of the following groups is required:\n"
                  "  --start + --end   (time range)\n"
                  "  --meeting-id      (meeting id)\n"
                  "  --meeting-code    (meeting code)")


def time_error(flag: str, text: str) -> str:
    return (f"{flag} format error: failed to parse time format: {text}, "
            f"supported formats: {TIME_FORMATS}")


REFUSED = [
    ("list-no-selector", ["list"], GROUP_REQUIRED),
    ("list-start-only", ["list", "--start", "2026-03-12T14:00+08:00"], GROUP_REQUIRED),
    ("list-empty-id", ["list", "--meeting-id", "", "--end", "2026-03-12T14:00+08:00"],
     GROUP_REQUIRED),
    ("list-start-without-zone", ["list", "--start", "2026-03-12T14:00", "--end", "bad"],
     time_error("--start", "2026-03-12T14:00")),
    ("list-bad-end", ["list", "--meeting-id", "m1", "--end", "tomorrow"],
     time_error("--end", "tomorrow")),
    ("list-page-size-zero-before-times", ["list", "--meeting-id", "m1", "--page-size", "0",
                                          "--start", "bad"],
     "illegal page size, must larger equal than 1 and less equal than 30"),
    ("list-page-not-integer", ["list", "--meeting-id", "m1", "--page-size", "x"],
     'invalid argument "x" for "--page-size" flag: parsing "x": invalid syntax'),
    ("address-without-id", ["address"], 'required flag(s) "meeting-record-id" not set'),
    ("address-negative-page-size", ["address", "--meeting-record-id", "r1", "--page-size", "-1"],
     "illegal page size, must larger equal than 1 and less equal than 30"),
    ("search-start-equal-to-end",
     ["search", "--start", "2026-03-12T14:00+08:00", "--end", "2026-03-12T06:00:00Z"],
     "--start must be earlier than --end"),
    ("search-start-after-end",
     ["search", "--start", "2026-03-12T15:00+08:00", "--end", "2026-03-12T14:00+08:00"],
     "--start must be earlier than --end"),
    ("search-bad-start", ["search", "--start", "2026-03-12"], time_error("--start", "2026-03-12")),
    ("search-bad-end", ["search", "--start", "2026-03-12T14:00+08:00", "--end", "x"],
     time_error("--end", "x")),
    ("search-query-too-long", ["search", "--query", FIFTY + "x"],
     "flag:--query, character limit exceeded, limit: 50, actual: 51"),
    ("search-page-size-before-query", ["search", "--page-size", "0", "--query", FIFTY + "x"],
     "illegal page size, must larger equal than 1 and less equal than 30"),
    ("smart-minutes-without-id", ["smart-minutes"], 'required flag(s) "record-file-id" not set'),
    ("smart-minutes-dot", ["smart-minutes", "--record-file-id", "."],
     'flag:--record-file-id, invalid value: "."'),
    ("smart-minutes-dot-dot-in-blanks", ["smart-minutes", "--record-file-id", " ..\t"],
     'flag:--record-file-id, invalid value: " ..\\t"'),
    ("transcript-get-without-id", ["transcript-get", "--pid", "p1"],
     'required flag(s) "record-file-id" not set'),
    ("transcript-paragraphs-without-id", ["transcript-paragraphs"],
     'required flag(s) "record-file-id" not set'),
    ("transcript-search-without-text", ["transcript-search", "--record-file-id", "f1"],
     'required flag(s) "text" not set'),
    ("transcript-search-without-either", ["transcript-search"],
     'required flag(s) "record-file-id", "text" not set'),
    ("permission-apply-prepare-without-id", ["permission-apply-prepare", "--meeting-id", "m1"],
     'required flag(s) "meeting-record-id" not set'),
    ("permission-apply-commit-without-id", ["permission-apply-commit"],
     'required flag(s) "meeting-record-id" not set'),
]


@pytest.mark.parametrize("args, message", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("record", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []


def test_needs_a_session(signed_out, meetings):
    result = signed_out.run("record", "list", "--meeting-id", "m1", env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (
        1, "", error_line("user config is empty, please use 'confab auth login'"))


PRINTED = [
    ("list-converted-and-zero-count-dropped", ["list", "--meeting-id", "m1"], "/v1/mcp/records",
     {"total_count": 0, "record_meetings": [{
         "total_count": 3, "media_start_time": T14, "state": 3, "record_type": 0,
         "record_files": [{"record_start_time": str(T14), "record_end_time": T15 * 1000}]}]},
     {"record_meetings": [{
         "media_start_time": "2026-03-12T14:00:00+08:00", "record_type": "云录制",
         "state": "转码完成", "record_files": [{"record_end_time": "2026-03-12T15:00:00+08:00",
                                            "record_start_time": "2026-03-12T14:00:00+08:00"}]}]}),
    ("search-count-kept", ["search"], "/v1/mcp/records/search",
     {"total_count": 5, "records": [{"total_count": 0, "state": 3}]},
     {"records": [{"state": 3, "total_count": 0}], "total_count": 5}),
    ("address-as-sent", ["address", "--meeting-record-id", "r1"], "/v1/mcp/addresses",
     {"total_count": 0, "addresses": [{"url": "https://x/y?a=1&b=2"}]},
     {"addresses": [{"url": "https://x/y?a=1&b=2"}], "total_count": 0}),
    ("transcript-get-durations", ["transcript-get", "--record-file-id", "f1"],
     "/v1/records/mcp/transcripts/details",
     {"paragraphs": [{"start_time": 3723000, "end_time": 62000}]},
     {"paragraphs": [{"end_time": "01:02", "start_time": "01:02:03"}]}),
    ("transcript-paragraphs-durations-and-audio", ["transcript-paragraphs", "--record-file-id",
                                                   "f1"],
     "/v1/records/mcp/transcripts/paragraphs",
     {"paragraphs": [{"start_time": 62000, "end_time": 3723000, "audio_detect": 1}]},
     {"paragraphs": [{"audio_detect": "已完成", "end_time": "01:02:03",
                      "start_time": "01:02"}]}),
    ("transcript-search-start-only", ["transcript-search", "--record-file-id", "f1", "--text", "a"],
     "/v1/records/mcp/transcripts/search",
     {"hits": [{"start_time": 62000, "end_time": 3723000}]},
     {"hits": [{"end_time": 3723000, "start_time": "01:02"}]}),
]


@pytest.mark.parametrize("args, path, answer, data", [case[1:] for case in PRINTED],
                         ids=[case[0] for case in PRINTED])
def test_prints_the_answer_shaped(confab, meetings, args, path, answer, data):
    meetings.expect("GET", path, answer, trace="trace-7")
    result = confab("record", *args)
    assert (result.status, result.stderr) == (0, "")
    assert json.loads(result.stdout) == {"trace_id": "trace-7", "message": "success", "data": data}


def test_compact_keeps_the_published_fields_then_converts(confab, meetings):
    meetings.expect("GET", "/v1/api/compact-schema", {"compact_fields": ["paragraphs.start_time"]})
    meetings.expect("GET", "/v1/records/mcp/transcripts/details",
                    {"paragraphs": [{"start_time": 62000, "end_time": 3723000, "text": "hi"}]})
    result = confab("--compact", "record", "transcript-get", "--record-file-id", "f1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == '{"data":{"paragraphs":[{"start_time":"01:02"}]}}\n'
    schema = meetings.requests[0]
    assert schema.query["cmd"] == ["record_transcript_get"]


def test_service_refusal_is_reported(confab, meetings):
    meetings.expect("GET", "/v1/mcp/addresses", {"error_info": {"new_error_code": 7}},
                    status=403, trace="trace-4")
    result = confab("record", "address", "--meeting-record-id", "r1")
    assert (result.status, result.stdout) == (1, "")
    assert result.stderr == error_line(
        'request failed, http status:403, business err: {"error_info": {"new_error_code": 7}}, '
        "trace:trace-4")


def test_access_password_stays_out_of_the_log(signed_in, meetings):
    meetings.expect("GET", "/v1/smart/minutes/f1", {"error_info": {"new_error_code": 9}},
                    status=500)
    result = signed_in.run("record", "smart-minutes", "--record-file-id", "f1",
                           "--pwd", "Pw-9731", env=meetings.env())
    assert result.status == 1
    [request] = meetings.requests
    assert request.query["pwd"] == ["Pw-9731"]
    logs = list((signed_in.config / "logs").iterdir())
    written = "".join(log.read_text() for log in logs)
    assert "smart-minutes" in written and "--pwd ******" in written
    assert "Pw-9731" not in written


def flag_lines(help_text: str) -> list[str]:
    block = help_text.split("Flags:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines() if line.lstrip().startswith("--")]


HELP = [
    ("list", ["--end", "--meeting-code", "--meeting-id", "--page-size", "--page-token", "--start"]),
    ("address", ["--meeting-record-id", "--page-size", "--page-token"]),
    ("search", ["--end", "--file-type", "--meeting-code", "--meeting-id", "--page-size",
                "--page-token", "--query", "--query-field", "--start"]),
    ("smart-minutes", ["--lang", "--pwd", "--record-file-id"]),
    ("transcript-get", ["--limit", "--meeting-id", "--pid", "--record-file-id"]),
    ("transcript-search", ["--meeting-id", "--record-file-id", "--text"]),
    ("permission-apply-commit", ["--meeting-id", "--meeting-record-id"]),
]


@pytest.mark.parametrize("leaf, shown", HELP, ids=[case[0] for case in HELP])
def test_help_lists_the_flags_without_the_deprecated_page(signed_out, leaf, shown):
    result = signed_out.run("record", leaf, "--help")
    assert (result.status, result.stderr) == (0, "")
    assert flag_lines(result.stdout) == shown


def test_search_help_shows_the_query_fields_and_defaults(signed_out):
    result = signed_out.run("record", "search", "--help")
    pad = " " * 30
    assert (
        "      --query-field string    search field for --query (e.g.\n"
        f"{pad}\t\tsubject: record subject;\n"
        f"{pad}\t\tcreator: nickname/remark name of the meeting creator;\n"
        f"{pad}\t\ttranscript_content: original transcript content within the file;\n"
        f"{pad}\t\tsmart_minutes: smart minutes content within the file (summary + todos);\n"
        f"{pad}\t\ttimeline: timeline content within the file;\n"
        f"{pad}\t\tall: search all fields) (default \"all\")\n") in result.stdout
    assert ("      --file-type string      file type: video / audio / transcript / upload / "
            'external / all (default all) (default "all")\n') in result.stdout
