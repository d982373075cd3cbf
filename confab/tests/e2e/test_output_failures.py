"""End-to-end tests of what confab does when its output cannot be written: a success status
only when every byte arrived, the standard descriptors kept away from the files it opens, the
sign-in address shown while the sign-in waits, and a file-size limit met as a failed save."""

from __future__ import annotations

import os
import select
import signal
import subprocess
import threading
import time

import pytest

from confab_e2e import Sandbox, confab_binary, error_line
from meetings_fake import AUTH_CODE, INIT_PATH, gateway_reply
from output_targets import FAILURES, close_standard_error, file_size_limit, run_to
from test_auth import LOGIN_LINES, LOGIN_SUCCESS, SIGN_IN_ADDRESS, set_expiries


def argv(*args: str) -> list[str]:
    return [str(confab_binary()), *args]


def logs(sandbox: Sandbox) -> str:
    return "".join(path.read_text(errors="replace") for path in (sandbox.config / "logs").iterdir())


def expect_user_info(meetings) -> None:
    meetings.expect("POST", "/v1/cli/get-user-info", {"user_name": "Ann"})


def expect_meeting(meetings) -> None:
    meetings.expect("GET", "/v1/meetings/m1", {"subject": "Plan"})


OUTPUTS = [
    ("meeting-get", ["meeting", "get", "--meeting-id", "m1"], expect_meeting),
    ("auth-status", ["auth", "status"], expect_user_info),
    ("help", ["--help"], lambda meetings: None),
]


@pytest.mark.parametrize("target", list(FAILURES))
@pytest.mark.parametrize("args, expect", [case[1:] for case in OUTPUTS],
                         ids=[case[0] for case in OUTPUTS])
def test_output_that_cannot_be_written_fails_the_command(signed_in, meetings, args, expect,
                                                         target):
    expect(meetings)
    ended = run_to(argv(*args), signed_in.env(meetings.env()), target)
    assert (ended.status, ended.stderr) == (1, FAILURES[target])


def test_with_no_stream_to_say_it_on_the_status_alone_tells(signed_in, meetings):
    expect_meeting(meetings)
    with open("/dev/full", "wb") as full:
        done = subprocess.run(argv("meeting", "get", "--meeting-id", "m1"),
                              env=signed_in.env(meetings.env()), stdin=subprocess.DEVNULL,
                              stdout=full, stderr=full, timeout=60)
    assert done.returncode == 1


@pytest.mark.parametrize("args, expect", [case[1:] for case in OUTPUTS],
                         ids=[case[0] for case in OUTPUTS])
def test_a_reader_that_left_ends_the_program_by_sigpipe(signed_in, meetings, args, expect):
    expect(meetings)
    ended = run_to(argv(*args), signed_in.env(meetings.env()), "gone-pipe")
    assert (ended.status, ended.stderr) == (-signal.SIGPIPE, "")


def test_a_late_reader_of_a_non_blocking_pipe_gets_the_whole_envelope(signed_in, meetings):
    notes = "n" * 300_000
    meetings.expect("GET", "/v1/meetings/m1", {"notes": notes})
    ended = run_to(argv("meeting", "get", "--meeting-id", "m1"), signed_in.env(meetings.env()),
                   "late-pipe")
    assert (ended.status, ended.stderr) == (0, "")
    assert ended.stdout == (
        f'{{"trace_id":"trace-1","message":"success","data":{{"notes":"{notes}"}}}}\n'.encode())


def test_with_standard_error_closed_the_error_line_stays_out_of_the_log(signed_in, meetings):
    done = subprocess.run(argv("meeting", "get"), env=signed_in.env(meetings.env()),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          preexec_fn=close_standard_error, timeout=60)
    assert (done.returncode, done.stdout) == (1, b"")
    log = logs(signed_in)
    assert "execute failed: at least one of the flags in the group" in log
    assert "Error:" not in log


def test_with_standard_output_closed_the_envelope_stays_out_of_the_log(signed_in, meetings):
    expect_meeting(meetings)
    ended = run_to(argv("meeting", "get", "--meeting-id", "m1"), signed_in.env(meetings.env()),
                   "closed")
    assert (ended.status, ended.stderr) == (1, FAILURES["closed"])
    log = logs(signed_in)
    assert "execute failed: write standard output: Bad file descriptor" in log
    assert "trace_id" not in log and "Plan" not in log


def read_until(program: subprocess.Popen, text: bytes, deadline: float) -> bytes:
    """What `program` wrote on its piped standard output up to and including `text`."""
    seen = b""
    while text not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([program.stdout], [], [], deadline - time.monotonic())
        if not ready:
            break
        chunk = os.read(program.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
    return seen


# The sign-in cannot end before the test sets `approve`: the approving poll waits for it. The
# minute given to the address only catches an address that never comes.
def test_the_sign_in_address_reaches_a_pipe_while_the_sign_in_waits(signed_out, meetings):
    approve = threading.Event()
    meetings.expect_sign_in(approve_once=approve)
    address_line = f"authorize url: {SIGN_IN_ADDRESS}\n".encode()
    with subprocess.Popen(argv("auth", "login", "--no-browser"),
                          env=signed_out.env(meetings.env()), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) as program:
        try:
            shown = read_until(program, address_line, time.monotonic() + 60)
            assert address_line in shown
            assert program.poll() is None
        finally:
            approve.set()
        rest = program.stdout.read()
        assert program.wait(timeout=60) == 0
        assert program.stderr.read() == b""
    assert (shown + rest).decode() == LOGIN_LINES + LOGIN_SUCCESS


def test_the_sign_in_address_reaches_a_file_while_the_sign_in_waits(signed_out, meetings,
                                                                    tmp_path):
    approve = threading.Event()
    meetings.expect_sign_in(approve_once=approve)
    shown = tmp_path / "login.out"
    with shown.open("wb") as output, subprocess.Popen(
            argv("auth", "login", "--no-browser"), env=signed_out.env(meetings.env()),
            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.PIPE) as program:
        try:
            deadline = time.monotonic() + 60
            while SIGN_IN_ADDRESS not in shown.read_text() and time.monotonic() < deadline:
                time.sleep(0.05)
            assert SIGN_IN_ADDRESS in shown.read_text()
            assert program.poll() is None
        finally:
            approve.set()
        assert program.wait(timeout=60) == 0
    assert shown.read_text() == LOGIN_LINES + LOGIN_SUCCESS


@pytest.mark.parametrize("target", list(FAILURES))
def test_a_sign_in_whose_address_cannot_be_shown_stops_before_polling(signed_out, meetings,
                                                                      target):
    meetings.expect_gateway(INIT_PATH, gateway_reply({"auth_code": AUTH_CODE}))
    ended = run_to(argv("auth", "login", "--no-browser"), signed_out.env(meetings.env()), target)
    assert (ended.status, ended.stderr) == (1, FAILURES[target])
    assert [request.path for request in meetings.gateway_requests] == [INIT_PATH]
    assert signed_out.session() is None


def test_a_file_size_limit_fails_the_save_with_its_message(signed_in, meetings):
    set_expiries(signed_in, 30, 30 * 86400)
    before = signed_in.session()
    done = subprocess.run(argv("meeting", "get", "--meeting-id", "m1"),
                          env=signed_in.env(meetings.env()), stdin=subprocess.DEVNULL,
                          capture_output=True, preexec_fn=file_size_limit(0), timeout=60)
    stderr = done.stderr.decode()
    prefix = error_line(
        "failed to save encrypted config: failed to write temp file: write "
        f"{signed_in.data}/.open_1.enc-")[:-1]
    assert (done.returncode, done.stdout) == (1, b""), stderr
    assert stderr.startswith(prefix) and stderr.endswith(".tmp: File too large\n"), stderr
    assert sorted(path.name for path in signed_in.data.iterdir()
                  if path.name.endswith(".tmp")) == []
    assert signed_in.session() == before
    # The room for the new session is found missing before the refresh token is spent.
    assert (meetings.gateway_requests, meetings.requests) == ([], [])
