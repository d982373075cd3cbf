"""What inkwell does when this machine's memory runs out: under an address-space limit from just
above the room its libraries need to start up to room for the whole exchange, every run that
fails says in one line that a local resource ran out, with status 1, never an abort. Within that
band memory runs out in the program itself, in the HTTP library and in the TLS library."""

from __future__ import annotations

import re
import resource
import subprocess

from inkwell_e2e import PROJECT, Run, clean_environment, credentials, inkwell_binary

URL = "https://img.example/a.png"
NOT_LOADED = "error while loading shared libraries"
LOCAL = "local resource error, please free system resources and retry: "
KIB = 1 << 10
# Above the lowest limit under which the program loads, the libraries' own start-up, before any
# code of the program runs, takes up to this much more.
LIBRARY_START_UP = 384 * KIB
STEP = 32 * KIB
BAND = 1536 * KIB


def run_in_address_space(limit: int, env: dict[str, str], *args: str) -> Run:
    def lower_the_limit() -> None:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([str(inkwell_binary()), *args], env=clean_environment(env),
                          capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
                          preexec_fn=lower_the_limit)
    return Run(done.returncode, done.stdout.decode(), done.stderr.decode())


def lowest_loading_limit(env: dict[str, str]) -> int:
    """The lowest address-space limit (to STEP) under which the dynamic loader starts the
    program."""
    low, high = 1 << 20, 1 << 30
    while high - low > STEP:
        middle = (low + high) // 2
        if NOT_LOADED in run_in_address_space(middle, env, "--help").stderr:
            low = middle
        else:
            high = middle
    return high


def test_memory_running_out_is_named(ocr):
    ocr.serve_operation(PROJECT, "general-text", {"result": {"direction": 1}})
    command = ("general-text", *credentials(ocr), "-u", URL)
    start = lowest_loading_limit(ocr.env()) + LIBRARY_START_UP
    outcomes = []
    for limit in range(start, start + BAND, STEP):
        result = run_in_address_space(limit, ocr.env(), *command)
        if result.status == 0:
            outcomes.append("answered")
            continue
        assert result.status == 1, (limit, result)
        assert re.search(f"^Error: (send request: )?{re.escape(LOCAL)}.+$", result.stderr,
                         re.MULTILINE), (limit, result)
        outcomes.append("named")
    assert "named" in outcomes and "answered" in outcomes, outcomes
