"""End-to-end tests of a failure of this machine's own resources: with the descriptor limit so low
that no socket, or no file of trusted certificates, can be opened, a REST command fails after one
attempt with the system's reason in its "Error:" line and in the log, instead of the network
error an agent would retry, and `auth status` names the user-name line it cannot make instead of
leaving it out. Each limit from a few descriptors up to enough for the whole exchange is tried:
where the run fails, and it must at the lowest, it says why."""

from __future__ import annotations

import datetime
import re
import resource
import subprocess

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


def run_in_address_space(sandbox: Sandbox, env: dict[str, str], megabytes: int,
                         *args: str) -> Run:
    def lower_the_limit() -> None:
        size = megabytes << 20
        resource.setrlimit(resource.RLIMIT_AS, (size, size))

    done = subprocess.run([str(confab_binary()), *args], env=sandbox.env(env), capture_output=True,
                          timeout=LIMIT, stdin=subprocess.DEVNULL, preexec_fn=lower_the_limit)
    return Run(done.returncode, done.stdout.decode(), done.stderr.decode())


# From too little room to load the program up to room for a whole exchange; in the band between,
# a thread's stack, or memory, cannot be had at one step or another of the run.
ADDRESS_SPACE_MEGABYTES = range(16, 97, 2)
NOT_LOADED = "error while loading shared libraries"


def test_memory_or_threads_running_out_is_named_and_not_retried(signed_in, meetings):
    meetings.route("GET", "/v1/meetings", {"meeting_number": 0})
    meetings.route("POST", "/v1/cli/crash", {})
    outcomes = []
    for megabytes in ADDRESS_SPACE_MEGABYTES:
        sent_before = len(meetings.requests)
        result = run_in_address_space(signed_in, meetings.env(), megabytes, "meeting", "list")
        sent = [r.path.split("?")[0] for r in meetings.requests[sent_before:]]
        if result.status == 127 and NOT_LOADED in result.stderr:
            outcomes.append("not loaded")
            continue
        if result.status == 0:
            assert sent == ["/v1/meetings"], (megabytes, result, sent)
            outcomes.append("answered")
            continue
        # One line with the cause, at most the one attempt, and no crash report.
        assert (result.status, result.stdout) == (1, ""), (megabytes, result)
        assert re.fullmatch(f"Error: {re.escape(LOCAL)}.+\n", result.stderr), (megabytes, result)
        assert sent in ([], ["/v1/meetings"]), (megabytes, result, sent)
        outcomes.append("named")
    assert "named" in outcomes and "answered" in outcomes, outcomes
