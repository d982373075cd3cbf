"""End-to-end tests of a sign-out while a token refresh is in flight in other processes: the
refresh answer comes late, the sign-out runs meanwhile, and once every process is done nobody
is signed in. A refresh that gets the token lock after the sign-out finds no session to renew
and calls nothing."""

from __future__ import annotations

import subprocess
import time

import pytest

from confab_e2e import Run, confab_binary, error_line
from meetings_fake import REFRESH_PATH, gateway_reply, tokens

LIMIT = 20
NOT_LOGGED_IN = "Not logged in. Please use 'confab auth login' to authenticate.\n"


def running_out(sandbox) -> None:
    sandbox.write_session({**sandbox.session(), "expires": int(time.time()) + 30})


def start(sandbox, env, *args: str) -> subprocess.Popen:
    return subprocess.Popen([str(confab_binary()), *args], env=sandbox.env(env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


@pytest.mark.parametrize("processes", [1, 4], ids=["one-command", "four-commands"])
def test_a_logout_during_a_slow_refresh_is_final(signed_in, meetings, processes):
    running_out(signed_in)

    def late(request):
        time.sleep(1.5)
        return gateway_reply(tokens(suffix="2"))

    meetings.gateway.expect("POST", REFRESH_PATH, late)
    meetings.route("GET", "/v1/meetings/m1", {"subject": "s"})
    env = meetings.env()
    commands = [start(signed_in, env, "meeting", "get", "--meeting-id", "m1")
                for _ in range(processes)]
    try:
        assert len(meetings.gateway.wait_for_requests(1)) == 1
        logout = signed_in.run("auth", "logout", env=env, timeout=LIMIT)
        outcomes = [command.communicate(timeout=LIMIT) for command in commands]
    finally:
        for command in commands:
            command.kill()
            command.wait()
    assert logout == Run(0, "Logout success, welcome to use it again.\n", "")
    # The command whose refresh was answered goes on with its tokens; one that took the lock
    # after the sign-out finds nobody signed in.
    for command, (out, err) in zip(commands, outcomes):
        assert (command.returncode, err.decode()) in [
            (0, ""), (1, error_line("user config is empty, please use 'confab auth login'"))]
    assert signed_in.session() is None
    assert signed_in.run("auth", "status", env=env, timeout=LIMIT) == Run(0, NOT_LOGGED_IN, "")
    assert len(meetings.gateway_requests) == 1
