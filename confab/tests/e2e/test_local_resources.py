"""End-to-end tests of a failure of this machine's own resources: with the descriptor limit so low
that no socket, or no file of trusted certificates, can be opened, a REST command fails after one
attempt with the system's reason in its "Error:" line and in the log, instead of the network
error an agent would retry, and `auth status` names the user-name line it cannot make instead of
leaving it out. Each limit from a few descriptors up to enough for the whole exchange is tried:
where the run fails, and it must at the lowest, it says why. Memory and threads are this
machine's resources too: under address-space limits from the lowest the program starts under
up to enough for the whole exchange, a run that fails names the cause in one line, makes one
attempt at most and sends no crash report."""

from __future__ import annotations

import datetime
import re
import resource
import subprocess
from typing import Optional

from address_space import Ended, sweep
from confab_e2e import Run, Sandbox, confab_binary

LIMIT = 20
# Below 4 the program cannot even be loaded; by 16 a whole exchange fits.
OPEN_FILES = range(4, 17)
ZONE = datetime.timezone(datetime.timedelta(hours=8))
LOCAL = "local resource error, please free system resources and retry: "


def run_with_few_descriptors(sandbox: Sandbox, env: dict[str, str], open_files: int,
                             *args: str) -> Run:
    def lower_the_limit() -> None:
        resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))

    done = subprocess.run([str(confab_binary()), *args], env=sandbox.env(env), capture_output=True,
                          timeout=LIMIT, stdin=subprocess.DEVNULL, preexec_fn=lower_the_limit)
    return Run(done.returncode, done.stdout.decode(), done.stderr.decode())


def todays_log(sandbox: Sandbox) -> list[str]:
    today = datetime.datetime.now(ZONE).date().isoformat()
    text = (sandbox.config / "logs" / f"confab-{today}.log").read_text()
    # Day, time, trace id, level and position come before the message.
    return [line.split(" ", 5)[5] for line in text.splitlines()]


def local_failure(method: str, address: str) -> str:
    """The message of a local failure of this exchange, as a pattern: the step that failed and
    the system's text."""
    return f"{re.escape(LOCAL)}{method} {re.escape(address)}\\S*: .+: Too many open files"


def test_a_rest_command_names_the_local_cause_and_is_not_retried(signed_in, meetings):
    meetings.route("GET", "/v1/meetings", {"meeting_number": 0})
    pattern = local_failure("GET", f"https://{meetings.rest.host}/v1/meetings")
    failed = 0
    for open_files in OPEN_FILES:
        result = run_with_few_descriptors(signed_in, meetings.env(), open_files, "meeting", "list")
        if result.status == 0 and failed > 0:
            continue
        assert (result.status, result.stdout) == (1, ""), (open_files, result)
        assert re.fullmatch(f"Error: {pattern}\n", result.stderr), (open_files, result.stderr)
        assert f"restapi proxy err: {result.stderr[len('Error: '):-1]}" in todays_log(signed_in)
        failed += 1
    assert 0 < failed < len(OPEN_FILES)
    # Only the runs that succeeded sent anything.
    assert len(meetings.requests) == len(OPEN_FILES) - failed


def test_status_names_the_user_name_line_it_cannot_make(signed_in, meetings):
    meetings.route("POST", "/v1/cli/get-user-info", {"user_name": "Ann"})
    pattern = local_failure("POST", f"https://{meetings.rest.host}/v1/cli/get-user-info")
    failed = 0
    for open_files in OPEN_FILES:
        result = run_with_few_descriptors(signed_in, meetings.env(), open_files, "auth", "status")
        assert (result.status, result.stderr) == (0, ""), (open_files, result)
        lines = result.stdout.splitlines()
        assert lines[:2] == ["Logged in", "  OpenId:  open_1"]
        assert lines[3].startswith("  AccessToken:  valid")
        if lines[2] == "  UserName:  Ann" and failed > 0:
            continue
        assert re.fullmatch(f"  UserName:  unavailable: {pattern}", lines[2]), (open_files, lines)
        assert f"get user info failed: {lines[2][len('  UserName:  unavailable: '):]}" in (
            todays_log(signed_in))
        failed += 1
    assert 0 < failed < len(OPEN_FILES)


def test_memory_or_threads_running_out_is_named_and_not_retried(signed_in, meetings):
    meetings.route("GET", "/v1/meetings", {"meeting_number": 0})
    # A crash report, were one sent, would be seen here.
    meetings.route("POST", "/v1/cli/crash", {})
    seen = 0

    def judge(ended: Ended) -> Optional[str]:
        nonlocal seen
        sent = [r.path.split("?")[0] for r in meetings.requests[seen:]]
        seen = len(meetings.requests)
        if ended.status == 0:
            assert sent == ["/v1/meetings"], (ended, sent)
            return "answered"
        if (ended.status, ended.stdout) != (1, "") or not re.fullmatch(
                f"Error: {re.escape(LOCAL)}.+\n", ended.stderr):
            return None
        # The one attempt at most, and nothing about the failure.
        assert sent in ([], ["/v1/meetings"]), (ended, sent)
        return "named"

    outcomes = sweep([str(confab_binary()), "meeting", "list"], signed_in.env(meetings.env()),
                     judge)
    assert {"answered", "named"} <= {outcome for _, outcome, _ in outcomes}
    causes = "\n".join(ended.stderr for _, outcome, ended in outcomes if outcome == "named")
    # A thread, memory of the program's own and memory inside the exchange.
    assert "start the log writer: Resource temporarily unavailable" in causes
    assert ": out of memory\n" in causes
    assert "GET https://" in causes


def test_status_names_the_user_name_line_when_memory_runs_out(signed_in, meetings):
    meetings.route("POST", "/v1/cli/get-user-info", {"user_name": "Ann"})

    def judge(ended: Ended) -> Optional[str]:
        if ended.status == 1 and re.fullmatch(f"Error: {re.escape(LOCAL)}.+\n", ended.stderr):
            return "named"
        if ended.status != 0:
            return None
        assert ended.stderr == "", ended
        user_name = ended.stdout.splitlines()[2]
        if user_name == "  UserName:  Ann":
            return "answered"
        assert user_name.startswith(f"  UserName:  unavailable: {LOCAL}POST https://"), ended
        return "named"

    outcomes = sweep([str(confab_binary()), "auth", "status"], signed_in.env(meetings.env()),
                     judge)
    assert any(outcome == "named" and ended.status == 0 for _, outcome, ended in outcomes)
    assert any(outcome == "answered" for _, outcome, _ in outcomes)
