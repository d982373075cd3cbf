"""Instructions a case's process runs, counted by callgrind (valgrind's instruction counter).
A count moves little from one run to the next where wall time, on a machine that other work
shares, moves by half or more; what a case adds per unit of work is the difference between two
runs of different sizes over the difference of their units, so that the interpreter's start and
the case's setup drop out. Under callgrind the threads of a process take turns on one processor,
so a count still depends on how they met, but far less: each size is counted twice and the
smaller count kept."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# The environment entry a case's process sees under callgrind, where everything runs tens of
# times slower: a case that gives its threads time to settle gives them more.
UNDER_COUNTER = "HALYARD_BENCH_UNDER_CALLGRIND"

# How many counted processes run at a time: each takes one processor.
PARALLEL = max(1, min(4, (os.cpu_count() or 1) // 4))


def available() -> bool:
    return shutil.which("valgrind") is not None


def under_counter() -> bool:
    """Whether this process is the counted one."""
    return os.environ.get(UNDER_COUNTER) == "1"


def count(args: list[str], env: dict | None) -> int:
    """The instructions of one process of the interpreter running `args`, in `env` (None: this
    process's environment); its own output is dropped."""
    env = dict(os.environ if env is None else env, **{UNDER_COUNTER: "1"})
    with tempfile.TemporaryDirectory(prefix="instruction-count-") as folder:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", "--fair-sched=yes",
             f"--callgrind-out-file={os.path.join(folder, 'callgrind.out')}",
             sys.executable, *args],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if found is None:
        raise RuntimeError(f"no instruction count in callgrind's output:\n{done.stderr}")
    return int(found.group(1))


def per_unit(runs: list[tuple[list[str], list[str], int, dict | None]]) -> list[float]:
    """For each (small args, large args, units the large run does more, env): the instructions
    per unit, the smaller of two counts taken for each size, so that a run that met a rare turn
    of its threads weighs less. The runs go PARALLEL at a time."""
    jobs = [(args, env) for small, large, _, env in runs for args in (small, small, large, large)]
    with ThreadPoolExecutor(PARALLEL) as pool:
        counts = list(pool.map(lambda job: count(*job), jobs))
    return [(min(counts[4 * i + 2:4 * i + 4]) - min(counts[4 * i:4 * i + 2])) / units
            for i, (_, _, units, _) in enumerate(runs)]
