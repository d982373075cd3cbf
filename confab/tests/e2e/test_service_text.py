"""End-to-end tests of a service's words on the screen and in the log: terminal controls in an
answer are shown escaped in the "Error:" line, in plain-text lines and in log lines, line breaks
too in "Error:" and log lines and in the fields of plain-text lines (so an answer cannot forge a
line), the JSON envelope stays JSON,
and an answer body quoted in an error is cut at 4 KiB with its whole length given, so a huge
error body leaves the day's log file small enough to pack."""

from __future__ import annotations

import datetime
import json
import time
import zipfile
from pathlib import Path

from confab_e2e import Run, error_line
from meetings_fake import REFRESH_PATH, gateway_reply

LIMIT = 20
ZONE = datetime.timezone(datetime.timedelta(hours=8))
# Colour, cursor, erase and window title sequences; a carriage return; C1 controls both as a
# character and as a lone byte.
HOSTILE = "\x1b[31mred\x1b[0m\r\x1b]0;owned\x07\u009b2J"
HOSTILE_BYTES = HOSTILE.encode() + b"\x9b"
# As a line that quotes it in one line shows it: an "Error:" line, a log line, a field of a
# plain-text line.
SHOWN_IN_LINE = "\\x1b[31mred\\x1b[0m\\r\\x1b]0;owned\\x07\\u009b2J"
# A body that tries to add a log entry and an "Error:" line of its own.
FORGED = ("oops\n2026-01-01 00:00:00.000 [0123456789abcdef0123456789abcdef] [INFO] x.cc:1 ok"
          "\nError: run 'confab auth logout' now")
FORGED_IN_LINE = FORGED.replace("\n", "\\n")


def todays_log(sandbox) -> str:
    today = datetime.datetime.now(ZONE).date().isoformat()
    return (sandbox.config / "logs" / f"confab-{today}.log").read_bytes().decode(errors="replace")


def message_lines(log: str, marker: str) -> list[str]:
    # Day, time, trace id, level and position come before the message.
    return [line.split(" ", 5)[5] for line in log.splitlines() if marker in line]


def test_controls_in_an_error_body_are_shown_escaped(signed_in, meetings):
    meetings.expect("GET", "/v1/meetings", HOSTILE_BYTES, status=500)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    message = f"request failed, http status:500, business err: {SHOWN_IN_LINE}\\x9b, trace:trace-1"
    assert result == Run(1, "", error_line(message))
    log = todays_log(signed_in)
    assert "\x1b" not in log and "\r" not in log
    assert message_lines(log, "restapi proxy err: ") == [f"restapi proxy err: {message}"]


def test_controls_in_a_plain_text_line_are_shown_escaped(signed_in, meetings):
    meetings.expect("POST", "/v1/cli/get-user-info", {"user_name": f"Ann{HOSTILE}"})
    result = signed_in.run("auth", "status", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout.splitlines()[2] == f"  UserName:  Ann{SHOWN_IN_LINE}"


def test_a_refusal_message_is_logged_escaped(signed_in, meetings):
    signed_in.write_session({**signed_in.session(), "expires": int(time.time()) + 30})
    meetings.expect_gateway(REFRESH_PATH, gateway_reply(code=1, message=HOSTILE))
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert result.status == 1
    assert message_lines(todays_log(signed_in), "refresh token failed: ") == [
        f"refresh token failed: refresh token failed, {SHOWN_IN_LINE}"]


def test_line_breaks_in_an_error_body_do_not_forge_lines(signed_in, meetings):
    meetings.expect("GET", "/v1/meetings", FORGED.encode(), status=500)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    message = f"request failed, http status:500, business err: {FORGED_IN_LINE}, trace:trace-1"
    assert result == Run(1, "", error_line(message))
    log = todays_log(signed_in)
    assert not [line for line in log.splitlines() if line.startswith("2026-01-01 ")]
    assert message_lines(log, "restapi proxy err: ") == [f"restapi proxy err: {message}"]
    assert message_lines(log, "execute failed: ") == [f"execute failed: {message}"]


def test_line_breaks_in_a_refusal_message_do_not_forge_log_entries(signed_in, meetings):
    signed_in.write_session({**signed_in.session(), "expires": int(time.time()) + 30})
    meetings.expect_gateway(REFRESH_PATH, gateway_reply(code=1, message=FORGED))
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert result.status == 1
    log = todays_log(signed_in)
    assert not [line for line in log.splitlines() if line.startswith(("2026-01-01 ", "Error:"))]
    assert message_lines(log, "refresh token failed: ") == [
        f"refresh token failed: refresh token failed, {FORGED_IN_LINE}"]


def test_the_envelope_stays_json(signed_in, meetings):
    meetings.expect("GET", "/v1/meetings", {"meeting_info_list": [{"subject": HOSTILE}]})
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    assert "\x1b" not in result.stdout and "\u009b" not in result.stdout
    assert "\\u009b2J" in result.stdout
    assert json.loads(result.stdout)["data"] == {"meeting_info_list": [{"subject": HOSTILE}]}


def test_a_huge_error_body_is_cut_and_the_day_can_still_be_packed(signed_in, meetings):
    body = b"{" + b"x" * (12 << 20) + b"}"
    meetings.expect("GET", "/v1/meetings", body, status=500)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    cut = "{" + "x" * 4095 + f"... (cut, {len(body)} bytes in all)"
    assert result == Run(1, "", error_line(
        f"request failed, http status:500, business err: {cut}, trace:trace-1"))
    log = todays_log(signed_in)
    assert len(log) < 64 << 10
    assert message_lines(log, "execute failed: ") == [
        f"execute failed: request failed, http status:500, business err: {cut}, trace:trace-1"]

    packed = signed_in.run("tshoot", "log", env=meetings.env(), timeout=LIMIT)
    assert (packed.status, packed.stderr) == (0, "")
    archive = Path(packed.stdout.removeprefix("output log saved to: ").rstrip("\n"))
    with zipfile.ZipFile(archive) as entries:
        [name] = entries.namelist()
        assert f"business err: {cut}" in entries.read(name).decode()
