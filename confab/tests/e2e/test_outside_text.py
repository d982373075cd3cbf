"""End-to-end tests of outside text in confab's lines: a word typed on the command line, bytes
of an answer that are not UTF-8, and line feeds in one-line fields (a user name, a sign-in
code) are shown escaped, so the "Error:" line, the plain-text lines and the daily log stay
UTF-8 and hold no line that the program did not write."""

from __future__ import annotations

import datetime
import subprocess

import pytest

from confab_e2e import Run, confab_binary, error_line
from https_fake import Reply
from meetings_fake import INIT_PATH, POLL_PATH, WEB_HOST, tokens

LIMIT = 20
ZONE = datetime.timezone(datetime.timedelta(hours=8))
FORGED_TOKEN_LINE = "\n  AccessToken:  valid (expires at 2099-01-01 00:00:00, remaining 9d 0h 0m)"


def todays_log_bytes(sandbox) -> bytes:
    today = datetime.datetime.now(ZONE).date().isoformat()
    return (sandbox.config / "logs" / f"confab-{today}.log").read_bytes()


def run_bytes(sandbox, *args: bytes | str, env=None) -> subprocess.CompletedProcess:
    """The run with standard output and error as bytes, so that bytes that are not UTF-8 can
    be looked for."""
    return subprocess.run([str(confab_binary()), *args], env=sandbox.env(env),
                          capture_output=True, timeout=LIMIT, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("flag,shown", [
    (b"--bogus\x1b[31m", "--bogus\\x1b[31m"),
    (b"--bogus\nError: forged", "--bogus\\nError: forged"),
    (b"--b\xff\xfe", "--b\\xff\\xfe"),
], ids=["escape", "line-feed", "not-utf8"])
def test_an_unknown_flag_is_echoed_escaped(signed_in, meetings, flag, shown):
    done = run_bytes(signed_in, "meeting", "list", flag, env=meetings.env())
    assert done.returncode == 1
    assert done.stderr.decode().splitlines()[0] == f"Error: unknown flag: {shown}"
    assert meetings.requests == []


def test_bytes_that_are_not_utf8_in_an_error_body_are_shown_as_hex(signed_in, meetings):
    meetings.expect("GET", "/v1/meetings", b"bad \xff\xfe \xc3( \x80 end", status=500)
    done = run_bytes(signed_in, "meeting", "list", env=meetings.env())
    message = ("request failed, http status:500, business err: bad \\xff\\xfe \\xc3( \\x80 end, "
               "trace:trace-1")
    assert (done.returncode, done.stdout) == (1, b"")
    assert done.stderr.decode() == error_line(message)
    log = todays_log_bytes(signed_in).decode()  # strict: the log stays UTF-8
    assert f"execute failed: {message}" in log


def test_a_user_name_with_a_line_feed_cannot_forge_a_token_line(signed_in, meetings):
    meetings.expect("POST", "/v1/cli/get-user-info", {"user_name": "Ann" + FORGED_TOKEN_LINE})
    result = signed_in.run("auth", "status", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    lines = result.stdout.splitlines()
    assert lines[2] == "  UserName:  Ann" + FORGED_TOKEN_LINE.replace("\n", "\\n")
    assert [line for line in lines if line.startswith("  AccessToken:")] == [lines[3]]
    assert "2099" not in lines[3]


def test_a_sign_in_code_with_a_line_feed_keeps_the_address_on_one_line(signed_out, meetings):
    code = "code-1\nauthorize url: https://evil.example/"
    meetings.expect_sign_in(tokens(), auth_code=code)
    result = signed_out.run("auth", "login", "--no-browser", env=meetings.env())
    address = (f"https://{WEB_HOST}/marketplace/velorameeting-cli-auth.html?code="
               "code-1\\nauthorize url: https://evil.example/")
    assert result.status == 0, result.stderr
    assert [line for line in result.stdout.splitlines() if line.startswith("authorize url:")] == [
        f"authorize url: {address}"]


def gateway_bytes(body: bytes) -> Reply:
    """A gateway answer whose body is these bytes, which no JSON value of the fake's can hold."""
    return Reply(200, body, [("Content-Type", "application/json"), ("Gw-Trace-Id", "gw-trace-1")])


def test_bytes_that_are_not_utf8_in_a_user_name_are_shown_as_hex(signed_in, meetings):
    meetings.expect("POST", "/v1/cli/get-user-info", b'{"user_name":"Ann\xff\xc3("}')
    done = run_bytes(signed_in, "auth", "status", env=meetings.env())
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().splitlines()[2] == "  UserName:  Ann\\xff\\xc3("


def test_bytes_that_are_not_utf8_in_the_gateways_texts_are_shown_as_hex(signed_out, meetings):
    meetings.gateway.expect("POST", INIT_PATH, lambda request: gateway_bytes(
        b'{"code":0,"message":"ok","data":{"auth_code":"code-1\xff"}}'))
    meetings.gateway.expect("POST", POLL_PATH, lambda request: gateway_bytes(
        b'{"code":7,"message":"denied \xfe\xed\xa0\x80"}'))
    done = run_bytes(signed_out, "auth", "login", "--no-browser", env=meetings.env())
    assert done.returncode == 1
    address = f"https://{WEB_HOST}/marketplace/velorameeting-cli-auth.html?code=code-1\\xff"
    assert [line for line in done.stdout.decode().splitlines()
            if line.startswith("authorize url:")] == [f"authorize url: {address}"]
    assert done.stderr.decode() == error_line("authorization failed, denied \\xfe\\xed\\xa0\\x80")


# A \u escape of a surrogate that is not half of a pair is no character: it is shown as the
# escape's own text, in the lines and the log alike, never as U+FFFD.
LONE_SURROGATES = [
    (rb"Ann\ud800", r"Ann\ud800"),
    (rb"\udc00Ann", r"\udc00Ann"),
    (rb"Ann\ud800\u0041", r"Ann\ud800A"),
    (rb"Ann\uD800x", r"Ann\uD800x"),
]


@pytest.mark.parametrize("escaped,shown", LONE_SURROGATES)
def test_a_lone_surrogate_in_a_user_name_is_shown_as_its_escape(signed_in, meetings, escaped,
                                                                 shown):
    meetings.expect("POST", "/v1/cli/get-user-info", b'{"user_name":"' + escaped + b'"}')
    done = run_bytes(signed_in, "auth", "status", env=meetings.env())
    assert (done.returncode, done.stderr) == (0, b"")
    assert done.stdout.decode().splitlines()[2] == f"  UserName:  {shown}"


@pytest.mark.parametrize("escaped,shown", LONE_SURROGATES)
def test_a_lone_surrogate_in_a_gateway_message_is_shown_as_its_escape(signed_out, meetings,
                                                                      escaped, shown):
    meetings.gateway.expect("POST", INIT_PATH, lambda request: gateway_bytes(
        b'{"code":0,"message":"ok","data":{"auth_code":"code-1"}}'))
    meetings.gateway.expect("POST", POLL_PATH, lambda request: gateway_bytes(
        b'{"code":7,"message":"' + escaped + b'"}'))
    done = run_bytes(signed_out, "auth", "login", "--no-browser", env=meetings.env())
    assert done.returncode == 1
    assert done.stderr.decode() == error_line(f"authorization failed, {shown}")
    log = todays_log_bytes(signed_out).decode()
    assert f"polling authorization result failed: authorization failed, {shown}\n" in log
    assert "\ufffd" not in log
