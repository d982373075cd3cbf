"""Runs of a command-line program under an address-space limit, for the CLI tests of memory and
threads running out: `sweep` runs it at each limit of a band from just above the room the
dynamic loader needs up to room for its whole work, in small steps, and tells what each run did.

    outcomes = sweep(argv, env, judge)
    # judge(ended) gives "answered", "named" (the local failure's line) or None for neither;
    # sweep gives [(limit, "not started" | "answered" | "named", ended), ...]

Thread stacks are made small for the run, so that the band holds the limits at which the
program's heap runs out (inside its own code, the HTTP library and the TLS library) as well as
those at which a thread's stack cannot be had. Below the first run that the program itself ends
(with its answer or with the local failure's line), the libraries' own start-up, before any code
of the program runs, may end it otherwise: those runs count as "not started". Every later run
must be answered or named; `sweep` fails the test on the first that is neither, and on a run
that is still going after 60 s. The sweep ends once ROOM_FOUND runs in a row were answered.
"""

from __future__ import annotations

import dataclasses
import resource
import subprocess
from typing import Callable, Optional

KIB = 1 << 10
STACK = 256 * KIB
STEP = 16 * KIB
BAND = 4096 * KIB
# Once this many runs in a row were answered, the room for the whole work is found.
ROOM_FOUND = 8
NOT_LOADED = "error while loading shared libraries"


@dataclasses.dataclass
class Ended:
    status: int
    stdout: str
    stderr: str


def run_in_address_space(argv: list[str], env: dict[str, str], limit: int) -> Ended:
    def lower_the_limits() -> None:
        resource.setrlimit(resource.RLIMIT_STACK, (STACK, STACK))
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    try:
        done = subprocess.run(argv, env=env, capture_output=True, timeout=60,
                              stdin=subprocess.DEVNULL, preexec_fn=lower_the_limits)
    except subprocess.TimeoutExpired as stuck:
        raise AssertionError(f"{argv} under an address-space limit of {limit} bytes still ran "
                             f"after 60 s") from stuck
    return Ended(done.returncode, done.stdout.decode(errors="replace"),
                 done.stderr.decode(errors="replace"))


def lowest_loading_limit(argv: list[str], env: dict[str, str]) -> int:
    """The lowest limit (to STEP) under which the dynamic loader starts the program."""
    low, high = 1 << 20, 1 << 30
    while high - low > STEP:
        middle = (low + high) // 2
        if NOT_LOADED in run_in_address_space(argv, env, middle).stderr:
            low = middle
        else:
            high = middle
    return high


def sweep(argv: list[str], env: dict[str, str],
          judge: Callable[[Ended], Optional[str]]) -> list[tuple[int, str, Ended]]:
    start = lowest_loading_limit(argv, env)
    outcomes = []
    started = False
    answered_in_a_row = 0
    for limit in range(start, start + BAND, STEP):
        if answered_in_a_row == ROOM_FOUND:
            break
        ended = run_in_address_space(argv, env, limit)
        outcome = judge(ended)
        if outcome is None:
            assert not started, (limit, ended)
            outcome = "not started"
        started = started or outcome != "not started"
        answered_in_a_row = answered_in_a_row + 1 if outcome == "answered" else 0
        outcomes.append((limit, outcome, ended))
    return outcomes
