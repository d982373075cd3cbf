"""End-to-end tests of a failure of this machine's own resources: with the descriptor limit so low
that no socket can be made, a REST command fails after one attempt with the system's reason in
its "Error:" line and in the log, instead of the network error an agent would retry, and
`auth status` names the user-name line it cannot make instead of leaving it out."""

from __future__ import annotations

import datetime
import re
import resource
import subprocess

from confab_e2e import Run, Sandbox, confab_binary

LIMIT = 20
# Enough for the program's own files (the standard streams, the log, the configuration, the
# session and its lock), too few for a socket as well.
OPEN_FILES = 8
ZONE = datetime.timezone(datetime.timedelta(hours=8))
CAUSE = "create socket: Too many open files"
LOCAL = "local resource error, please free system resources and retry: "


def run_with_few_descriptors(sandbox: Sandbox, env: dict[str, str], *args: str) -> Run:
    def lower_the_limit() -> None:
        resource.setrlimit(resource.RLIMIT_NOFILE, (OPEN_FILES, OPEN_FILES))

    done = subprocess.run([str(confab_binary()), *args], env=sandbox.env(env), capture_output=True,
                          timeout=LIMIT, stdin=subprocess.DEVNULL, preexec_fn=lower_the_limit)
    return Run(done.returncode, done.stdout.decode(), done.stderr.decode())


def todays_log(sandbox: Sandbox) -> list[str]:
    today = datetime.datetime.now(ZONE).date().isoformat()
    text = (sandbox.config / "logs" / f"confab-{today}.log").read_text()
    # Day, time, trace id, level and position come before the message.
    return [line.split(" ", 5)[5] for line in text.splitlines()]


def test_a_rest_command_names_the_local_cause_and_is_not_retried(signed_in, meetings):
    result = run_with_few_descriptors(signed_in, meetings.env(), "meeting", "list")
    assert (result.status, result.stdout) == (1, "")
    address = re.escape(f"https://{meetings.rest.host}/v1/meetings")
    assert re.fullmatch(f"Error: {re.escape(LOCAL)}GET {address}\\S*: {re.escape(CAUSE)}\n",
                        result.stderr), result.stderr
    message = result.stderr[len("Error: "):-1]
    assert f"restapi proxy err: {message}" in todays_log(signed_in)
    assert meetings.requests == []


def test_status_names_the_user_name_line_it_cannot_make(signed_in, meetings):
    result = run_with_few_descriptors(signed_in, meetings.env(), "auth", "status")
    assert (result.status, result.stderr) == (0, "")
    lines = result.stdout.splitlines()
    assert lines[:2] == ["Logged in", "  OpenId:  open_1"]
    address = f"https://{meetings.rest.host}/v1/cli/get-user-info"
    assert lines[2] == f"  UserName:  unavailable: {LOCAL}POST {address}: {CAUSE}"
    assert lines[3].startswith("  AccessToken:  valid")
    assert f"get user info failed: {LOCAL}POST {address}: {CAUSE}" in todays_log(signed_in)
