"""End-to-end tests of a command that ends its session (a refresh token run out, a token the
service refused) while another process stores a newer one: the end waits for the token lock and
removes only the session the command used, so the sign-in's or the refresh's session stays, and
the command still fails with its own error."""

from __future__ import annotations

import os
import subprocess
import threading
import time
from pathlib import Path

from confab_e2e import Run, confab_binary, error_line
from meetings_fake import REFRESH_PATH, gateway_reply, rest_reply, tokens

LIMIT = 20
EXPIRED = error_line("user identity expired, please use 'confab auth login'")
REFUSED = error_line("your token has been expired, please use 'confab auth login', and try again")
LOGIN_SUCCESS = "Login successful. Start managing your meetings using confab.\n"
# The service's answer to a token it no longer accepts.
TOKEN_REFUSED = rest_reply({"error_info": {"error_code": 1, "new_error_code": 200190303}},
                           status=401)


def start(sandbox, env, *args: str) -> subprocess.Popen:
    return subprocess.Popen([str(confab_binary()), *args], env=sandbox.env(env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def wait_until_it_opens(process: subprocess.Popen, path: Path) -> None:
    """Waits until `process` has `path` open (it is then waiting for the lock) or has ended."""
    deadline = time.monotonic() + LIMIT
    while process.poll() is None and time.monotonic() < deadline:
        try:
            if any(os.readlink(f"/proc/{process.pid}/fd/{fd}") == str(path)
                   for fd in os.listdir(f"/proc/{process.pid}/fd")):
                return
        except OSError:
            pass
        time.sleep(0.01)


def finish(process: subprocess.Popen) -> Run:
    out, err = process.communicate(timeout=LIMIT)
    return Run(process.returncode, out.decode(), err.decode())


# The command read its session before the sign-in stored one, and ends it only once the sign-in
# has released the token lock: it finds the sign-in's session named and leaves it.
def test_an_expired_sessions_end_leaves_the_session_a_sign_in_stored(signed_in, meetings):
    signed_in.write_session({**signed_in.session(), "expires": int(time.time()) - 10,
                             "refresh_token_expires": int(time.time()) - 1})
    approve = threading.Event()
    meetings.expect_sign_in(tokens(open_id="open_2", suffix="2"), approve_once=approve)
    env = meetings.env()
    login = start(signed_in, env, "auth", "login", "--no-browser")
    command = None
    try:
        # The sign-in holds the token lock while its approving poll waits.
        assert len(meetings.gateway.wait_for_requests(2, timeout=LIMIT)) == 2
        command = start(signed_in, env, "meeting", "get", "--meeting-id", "m1")
        wait_until_it_opens(command, signed_in.config / "token.lock")
        approve.set()
        signed_in_again = finish(login)
        ended = finish(command)
    finally:
        approve.set()
        for process in (login, command):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    assert signed_in_again.status == 0 and signed_in_again.stdout.endswith(LOGIN_SUCCESS)
    assert ended == Run(1, "", EXPIRED)
    assert signed_in.active_open_id() == "open_2"
    assert signed_in.session()["refresh_token"] == "refresh-2"
    assert meetings.requests == []


# Another process refreshed while the command's request was under way, and the service revokes
# the old access token on a refresh: the command's refusal leaves the renewed session.
def test_a_refused_old_token_leaves_the_session_another_process_renewed(signed_in, meetings):
    env = meetings.env()
    current = {"token": "access-1"}
    renewed = tokens(suffix="2")
    outcome: dict[str, Run] = {}

    def refresh(request):
        current["token"] = renewed["access_token"]
        return gateway_reply(renewed)

    def other_process_renews():
        # The stored session is now about to run out for every process that reads it.
        signed_in.write_session({**signed_in.session(), "expires": int(time.time()) + 30})
        outcome["other"] = signed_in.run("meeting", "get", "--meeting-id", "m2", env=env,
                                         timeout=LIMIT)

    def answer(request):
        if request.path.startswith("/v1/meetings/m1"):
            other_process_renews()
        if request.header("AccessToken") != current["token"]:
            return TOKEN_REFUSED
        return {"subject": "s"}

    meetings.gateway.expect("POST", REFRESH_PATH, refresh)
    meetings.expect("GET", "/v1/meetings/m1", answer)
    meetings.expect("GET", "/v1/meetings/m2", answer)
    result = signed_in.run("meeting", "get", "--meeting-id", "m1", env=env, timeout=LIMIT)
    assert result == Run(1, "", REFUSED)
    assert outcome["other"].status == 0, outcome["other"]
    assert signed_in.active_open_id() == "open_1"
    assert signed_in.session()["access_token"] == "access-2"

