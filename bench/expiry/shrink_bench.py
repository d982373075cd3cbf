"""The key map's memory after mass removals, each case in a process of its own so that one
case's memory does not blur the next one's figures.

alone:    a store that only ever held LEFT keys: the allocator's bytes in use that they cost.
expired:  LEFT keys without a deadline beside PEAK keys whose deadlines fall together; from
          that instant, the time until the bytes in use are within RATIO of `alone`.
deleted:  the same LEFT and PEAK keys, the PEAK ones deleted by hand in batches; from the last
          delete, the same time.
Both report the ratio they reached, at LIMIT_SECONDS at the latest, and the longest set of one
key while they wait, which shows how long the giving back holds the lock. BENCH_SMOKE=1 runs them
tiny (their figures mean little then).
"""

import json
import os
import subprocess
import sys
import time

from expiry_bench import SMOKE, bytes_in_use

LEFT = 2_000 if SMOKE else 50_000
PEAK = 20_000 if SMOKE else 2_000_000
RATIO = 1.2
LIMIT_SECONDS = 10.0
POLL = 0.05
BATCH = 1_000
VALUE = b"v" * 16


def fill_left(h):
    for i in range(LEFT):
        h.set(f"left:{i}", VALUE)


def until_within(h, baseline, alone):
    """Seconds until the bytes in use over `baseline` are within RATIO of `alone` (None when
    LIMIT_SECONDS pass first), the ratio then, and the longest of the sets of one key that run
    between the looks, in ms: the longest wait for the key map's write lock."""
    start = time.monotonic()
    longest = 0
    while True:
        ratio = (bytes_in_use() - baseline) / alone
        elapsed = time.monotonic() - start
        if ratio <= RATIO:
            return elapsed, ratio, longest / 1e6
        if elapsed >= LIMIT_SECONDS:
            return None, ratio, longest / 1e6
        next_look = time.monotonic() + POLL
        while time.monotonic() < next_look:
            before = time.perf_counter_ns()
            h.set("probe", VALUE)
            longest = max(longest, time.perf_counter_ns() - before)


def case_alone():
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    baseline = bytes_in_use()
    fill_left(h)
    print(bytes_in_use() - baseline)


def case_expired(alone):
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    baseline = bytes_in_use()
    fill_left(h)
    instant = time.monotonic() + PEAK * 3e-6 + 1.0
    for i in range(PEAK):
        px = max(1, int((instant - time.monotonic()) * 1000))
        h.set(f"peak:{i}", VALUE, px=px)
    time.sleep(max(0.0, instant - time.monotonic()))
    return until_within(h, baseline, alone)


def case_deleted(alone):
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    baseline = bytes_in_use()
    fill_left(h)
    for i in range(PEAK):
        h.set(f"peak:{i}", VALUE)
    for first in range(0, PEAK, BATCH):
        h.delete(*[f"peak:{i}" for i in range(first, min(first + BATCH, PEAK))])
    return until_within(h, baseline, alone)


def report(label, outcome):
    seconds, ratio, longest_set = outcome
    when = "not within" if seconds is None else f"after {seconds:.2f} s"
    print(f"{label:<52}{ratio:>6.2f}x {when:<12}{'<= 1.20x in 10 s':>18}")
    print(f"{'  longest set meanwhile':<52}{longest_set:>7.3f} ms")


def main():
    if len(sys.argv) == 3:
        alone = int(sys.argv[2])
        case = {"expired": case_expired, "deleted": case_deleted}[sys.argv[1]]
        print(json.dumps(case(alone)))
        return
    if len(sys.argv) == 2:
        case_alone()
        return
    here = os.path.abspath(__file__)
    alone = int(subprocess.run([sys.executable, here, "alone"], check=True, capture_output=True,
                               text=True).stdout)
    print(f"key map memory after mass removals ({LEFT:,} keys alone: {alone / (1 << 20):.1f} MiB)")
    for name, label in (("expired", f"{PEAK:,} expire, {LEFT:,} left: in use vs alone"),
                        ("deleted", f"{PEAK:,} deleted by hand, {LEFT:,} left")):
        out = subprocess.run([sys.executable, here, name, str(alone)], check=True,
                             capture_output=True, text=True).stdout
        report(label, json.loads(out))


if __name__ == "__main__":
    main()
