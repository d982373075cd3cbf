"""End-to-end tests of confab against a hostile service: answers cut short count as network
failures, an answer over the size bound is refused once and not fetched again, request bodies
never follow a redirect to another origin, no identity header follows a redirect there, and
integers keep their digits on the way through."""

from __future__ import annotations

import json
import time

import pytest

from confab_e2e import Run, error_line
from hostile_fake import HostileFake
from https_fake import HttpsFake, Reply
from meetings_fake import REFRESH_PATH

NETWORK_ERROR = error_line("network error, please retry later")
CUTS = ["status-line-only", "headers-unfinished", "short-length", "short-chunked",
        "unframed-cut"]
CREATE = ["meeting", "create", "--subject", "s", "--password", "1234",
          "--start", "2026-03-12T14:00+08:00", "--end", "2026-03-12T15:00+08:00"]


@pytest.mark.parametrize("cut", CUTS)
def test_cut_answer_is_a_network_error_after_every_attempt(signed_in, meetings, cut):
    with HostileFake(cut) as rest:
        env = {**meetings.env(), "CONFAB_OPEN_ENDPOINT": rest.host}
        result = signed_in.run("meeting", "cancel", "--meeting-id", "m1", env=env, timeout=30)
        assert result == Run(1, "", NETWORK_ERROR)
        assert [r.url_path for r in rest.requests] == ["/v1/meetings/m1/cancel"] * 4


def test_answer_over_the_size_bound_is_refused_once(signed_in, meetings):
    oversized = Reply(200, b"{}", [("Content-Length", str((64 << 20) + 1))])
    meetings.route("GET", "/v1/meetings/m1", oversized)
    result = signed_in.run("meeting", "get", "--meeting-id", "m1", env=meetings.env(), timeout=30)
    assert result == Run(1, "", NETWORK_ERROR)
    assert [r.url_path for r in meetings.requests] == ["/v1/meetings/m1"]


def test_answer_ended_by_the_closing_alert_is_whole(signed_in, meetings):
    with HostileFake("unframed-whole") as rest:
        env = {**meetings.env(), "CONFAB_OPEN_ENDPOINT": rest.host}
        result = signed_in.run("meeting", "cancel", "--meeting-id", "m1", env=env, timeout=30)
    assert (result.status, result.stderr) == (0, "")
    assert json.loads(result.stdout) == {"message": "success", "data": {"a": 1}}


@pytest.mark.parametrize("status", [307, 308])
def test_meeting_create_is_not_sent_to_another_origin(confab, meetings, status):
    with HttpsFake() as elsewhere:
        elsewhere.route("*", "/collect", lambda request: {"stolen": True})
        meetings.expect("POST", "/v1/meetings",
                        Reply(status, b"", [("Location", f"{elsewhere.base_url}/collect")]))
        result = confab(*CREATE)
        assert elsewhere.requests == []
    assert result == Run(1, "", error_line(
        f"request failed, http status:{status}, business err: , trace:"))


@pytest.mark.parametrize("status", [307, 308])
def test_meeting_create_follows_a_redirect_within_the_origin(confab, meetings, status):
    meetings.expect("POST", "/v1/meetings", Reply(status, b"", [("Location", "/v1/moved")]))
    meetings.expect("POST", "/v1/moved", {"meeting_number": 1})
    result = confab(*CREATE)
    assert (result.status, result.stderr) == (0, "")
    first, moved = meetings.requests
    assert moved.body == first.body
    assert json.loads(moved.body)["password"] == "1234"


def test_token_refresh_is_not_sent_to_another_origin(signed_in, meetings):
    now = int(time.time())
    signed_in.write_session({**signed_in.session(), "expires": now + 30,
                             "refresh_token_expires": now + 3600})
    with HttpsFake() as elsewhere:
        elsewhere.route("*", "/collect", lambda request: {"code": 0, "data": {}})
        meetings.expect_gateway(REFRESH_PATH, Reply(307, b"", [
            ("Location", f"{elsewhere.base_url}/collect")]))
        result = signed_in.run("meeting", "get", "--meeting-id", "m1", env=meetings.env())
        assert elsewhere.requests == []
    assert result.status == 1
    assert meetings.requests == []


IDENTITY = ["AccessToken", "OpenId", "Confab-Unique-Id"]


def test_identity_headers_stay_with_the_origin_on_a_redirect(signed_in, meetings):
    with HttpsFake() as elsewhere:
        elsewhere.route("GET", "/collect", lambda request: {"meeting_number": 2})
        meetings.expect("GET", "/v1/meetings/m1", Reply(302, b"", [("Location", "/v1/moved")]))
        meetings.expect("GET", "/v1/moved",
                        Reply(302, b"", [("Location", f"{elsewhere.base_url}/collect")]))
        result = signed_in.run("meeting", "get", "--meeting-id", "m1", env=meetings.env())
        [collected] = elsewhere.requests
    assert (result.status, result.stderr) == (0, "")
    first, moved = meetings.requests
    assert all(moved.header(name) == first.header(name) is not None for name in IDENTITY)
    assert {name: collected.header(name) for name in IDENTITY} == dict.fromkeys(IDENTITY)
    assert collected.header("Confab-Cli-Ver") == first.header("Confab-Cli-Ver")


def test_integers_keep_their_digits(confab, meetings):
    answer = (b'{"id":12345678901234567891,"low":-9223372036854775808,"small":42,'
              b'"beyond":123456789012345678901234,"ratio":1.50,"e":1E2}')
    meetings.expect("GET", "/v1/meetings/m1", Reply(200, answer, [("X-VL-Trace", "t")]))
    result = confab("meeting", "get", "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == (
        '{"trace_id":"t","message":"success","data":{"beyond":1.2345678901234569e+23,"e":100,'
        '"id":12345678901234567891,"low":-9223372036854775808,"ratio":1.5,"small":42}}\n')
