"""Where a harness may point a command-line program's standard streams, for the CLI tests: a
full device, a closed descriptor, and a pipe left non-blocking whose reader comes late.

    ended = run_to(argv, env, "full")      # standard output on /dev/full
    ended = run_to(argv, env, "closed")    # standard output closed before the program starts
    ended = run_to(argv, env, "late-pipe") # a non-blocking pipe, read only after LATE seconds
    ended = run_to(argv, env, "gone-pipe") # a pipe whose reader left before the program wrote
    ended.status, ended.stdout (bytes that arrived), ended.stderr (text)

`close_standard_error` and `file_size_limit` are child set-ups for `preexec_fn` of a test's own
start.
"""

from __future__ import annotations

import dataclasses
import os
import resource
import subprocess
import time
from typing import Callable, Optional

# Long enough for a program writing more than a pipe holds to find it full.
LATE = 1.0
# What the program says when its output cannot be written, by target (a late pipe takes it all).
FAILURES = {
    "full": "Error: write standard output: No space left on device\n",
    "closed": "Error: write standard output: Bad file descriptor\n",
}


@dataclasses.dataclass
class Ended:
    status: int
    stdout: bytes
    stderr: str


def _close_standard_output() -> None:
    os.close(1)


def close_standard_error() -> None:
    os.close(2)


def file_size_limit(limit: int) -> Callable[[], None]:
    """A child set-up that allows files of at most `limit` bytes (the shell's `ulimit -f`)."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def run_to(argv: list[str], env: dict[str, str], target: str, timeout: float = 60) -> Ended:
    if target == "late-pipe":
        return _run_to_late_pipe(argv, env, timeout)
    if target == "gone-pipe":
        return _run_to_gone_pipe(argv, env, timeout)
    preexec: Optional[Callable[[], None]] = _close_standard_output if target == "closed" else None
    with open("/dev/full", "wb") as full:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                              stdout=full if target == "full" else None, stderr=subprocess.PIPE,
                              preexec_fn=preexec, timeout=timeout)
    return Ended(done.returncode, b"", done.stderr.decode())


def _run_to_late_pipe(argv: list[str], env: dict[str, str], timeout: float) -> Ended:
    read_end, write_end = os.pipe()
    # The flag belongs to the open pipe, so the program's descriptor 1 is non-blocking too.
    os.set_blocking(write_end, False)
    try:
        program = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=write_end,
                                   stderr=subprocess.PIPE)
    finally:
        os.close(write_end)
    with program, os.fdopen(read_end, "rb") as output:
        time.sleep(LATE)
        arrived = output.read()
        stderr = program.stderr.read().decode()
        status = program.wait(timeout=timeout)
    return Ended(status, arrived, stderr)


def _run_to_gone_pipe(argv: list[str], env: dict[str, str], timeout: float) -> Ended:
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        # The child gets SIGPIPE at its default again, whatever this process does with it.
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=write_end,
                              stderr=subprocess.PIPE, timeout=timeout, restore_signals=True)
    finally:
        os.close(write_end)
    return Ended(done.returncode, b"", done.stderr.decode())
