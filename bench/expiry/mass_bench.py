"""Deadlines at scale, each case in a process of its own so that one case's memory does not
blur the next one's figures.

load:      a data file of LOAD keys with a time to live against one of LOAD keys without, each
           loaded by constructing a Halyard object on it (best of a few rounds).
together:  LIVE keys without a deadline beside TOGETHER keys whose deadlines all fall on one
           instant; for WINDOW_SECONDS from that instant, the longest single get and the longest
           gap of a pure-Python thread running beside it, then the share of their bytes freed
           (the key map's table may keep its size). The interpreter's switch interval is set to SWITCH, and the
           same thread beside a loop of dict gets gives the floor: the gap the interpreter lock
           and the machine alone make.
one core:  the process pinned to one processor; PINNED keys that expire together, and the time
           from their deadline until their memory is back, while the main thread keeps the
           processor busy with gets.
big hash:  delete of a hash of FIELDS fields: how long the call takes, and how long until the
           hash's memory is back.
"""

import gc
import os
import subprocess
import sys
import tempfile
import threading
import time

from expiry_bench import NEAR, SMOKE, bytes_in_use

LOAD = 5_000 if SMOKE else 500_000
LIVE = 10_000 if SMOKE else 1_000_000
TOGETHER = 20_000 if SMOKE else 2_000_000
PINNED = 5_000 if SMOKE else 500_000
FIELDS = 20_000 if SMOKE else 2_000_000
ROUNDS = 1 if SMOKE else 3
SWITCH = 0.001
POLL = 0.05
WINDOW_SECONDS = 1.0 if SMOKE else 5.0
LIMIT_SECONDS = 2.0 if SMOKE else 30.0
MS = 1e6


def until_back(baseline, dropped, limit, busy=None):
    """Seconds until the allocator's bytes in use are back near `baseline`, or None. A look
    walks the allocator's free lists under its locks, so looks are POLL apart, lest they slow
    the frees they wait for; meanwhile the thread sleeps, or runs busy()."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if bytes_in_use() - baseline <= NEAR * dropped:
            return time.monotonic() - start
        next_look = time.monotonic() + POLL
        if busy is None:
            time.sleep(POLL)
        else:
            while time.monotonic() < next_look:
                busy()
    return None


def seconds_text(seconds):
    return "not back" if seconds is None else f"{seconds:.3f} s"


def case_load():
    import _halyard

    folder = tempfile.mkdtemp(prefix="bench-expiry-load-")
    figures = {}
    for label, options in (("without deadlines", {}), ("with deadlines", {"ex": 100_000})):
        path = os.path.join(folder, label.replace(" ", "-"))
        h = _halyard.Halyard()
        for i in range(LOAD):
            h.set(f"key:{i}", f"value:{i}", **options)
        h.save(path)
        del h
        times = []
        for _ in range(ROUNDS):
            start = time.perf_counter()
            loaded = _halyard.Halyard(path)
            times.append(time.perf_counter() - start)
            del loaded
        figures[label] = min(times)
        os.unlink(path)
    os.rmdir(folder)
    plain, timed = figures["without deadlines"], figures["with deadlines"]
    print(f"{'load ' + format(LOAD, ',') + ' keys without / with deadlines':<52}"
          f"{plain * 1000:>8.1f} / {timed * 1000:.1f} ms  ratio {timed / plain:.2f}"
          f"{'<= 1.30':>10}")


class GapWatcher(threading.Thread):
    """A pure-Python loop that records the longest time between two of its own steps."""

    def __init__(self):
        super().__init__(daemon=True)
        self.longest = 0
        self.stop = False

    def run(self):
        last = time.perf_counter_ns()
        while not self.stop:
            now = time.perf_counter_ns()
            self.longest = max(self.longest, now - last)
            last = now


def longest_get_beside_watcher(get, keys, done, seconds):
    watcher = GapWatcher()
    longest = 0
    end = time.monotonic() + seconds
    watcher.start()
    try:
        while time.monotonic() < end and not done():
            for i in range(256):
                key = keys[(i * 7919) % len(keys)]
                start = time.perf_counter_ns()
                get(key)
                longest = max(longest, time.perf_counter_ns() - start)
    finally:
        watcher.stop = True
        watcher.join()
    return longest, watcher.longest


def case_together():
    import _halyard

    sys.setswitchinterval(SWITCH)
    gc.disable()
    h = _halyard.Halyard()
    keys = [f"live:{i}".encode() for i in range(LIVE)]
    for key in keys:
        h.set(key, b"v" * 16)
    floor = dict.fromkeys(keys, b"v" * 16)
    floor_get, floor_gap = longest_get_beside_watcher(floor.get, keys, lambda: False,
                                                      0.5 if SMOKE else 3.0)
    live_used = bytes_in_use()
    # Every deadline on one instant just after the fill.
    fill_seconds = TOGETHER * 3e-6 + 2.0
    instant = time.monotonic() + fill_seconds
    for i in range(TOGETHER):
        px = max(1, int((instant - time.monotonic()) * 1000))
        h.set(f"together:{i}", b"x" * 16, px=px)
    dropped = max(bytes_in_use() - live_used, 1)
    time.sleep(max(0.0, instant - time.monotonic()))
    # No look at the allocator meanwhile: it would hold the allocator's locks that the frees
    # of the pass wait for (see until_back).
    get_max, gap_max = longest_get_beside_watcher(h.get, keys, lambda: False, WINDOW_SECONDS)
    freed = (dropped - (bytes_in_use() - live_used)) / dropped
    print(f"{format(LIVE, ',') + ' live beside ' + format(TOGETHER, ',') + ' expiring together':<52}"
          f"{freed * 100:.0f}% freed after {WINDOW_SECONDS:.0f} s")
    print(f"{'  longest get / longest Python thread gap':<52}"
          f"{get_max / MS:>8.3f} / {gap_max / MS:.3f} ms{'< 5 ms':>10}")
    print(f"{'  floor (dict): longest get / longest gap':<52}"
          f"{floor_get / MS:>8.3f} / {floor_gap / MS:.3f} ms")


def case_one_core():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    baseline = bytes_in_use()
    for i in range(PINNED):
        h.set(f"pinned:{i}", b"x" * 16, px=1000)
    deadline = time.monotonic() + 1.0
    dropped = max(bytes_in_use() - baseline, 1)
    time.sleep(max(0.0, deadline - time.monotonic()))
    after = until_back(baseline, dropped, LIMIT_SECONDS, busy=lambda: h.get("warm"))
    print(f"{'one core: ' + format(PINNED, ',') + ' expired keys reclaimed after':<52}"
          f"{seconds_text(after):>12}{'< 5 s':>10}")


def case_big_hash():
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    baseline = bytes_in_use()
    batch = 10_000
    for first in range(0, FIELDS, batch):
        h.hset("big", mapping={f"field:{i}": "v" for i in range(first, first + batch)})
    dropped = max(bytes_in_use() - baseline, 1)
    start = time.perf_counter()
    h.delete("big")
    returned = time.perf_counter() - start
    after = until_back(baseline, dropped, LIMIT_SECONDS)
    print(f"{'delete of a ' + format(FIELDS, ',') + '-field hash: returns':<52}"
          f"{returned * 1000:>9.3f} ms{'< 50 ms':>10}")
    print(f"{'  its memory back after':<52}{seconds_text(after):>12}{'< 5 s':>10}")


CASES = {"load": case_load, "together": case_together, "one-core": case_one_core,
         "big-hash": case_big_hash}


def main():
    if len(sys.argv) == 2:
        CASES[sys.argv[1]]()
        return
    print("deadlines at scale")
    for name in CASES:
        subprocess.run([sys.executable, os.path.abspath(__file__), name], check=True)


if __name__ == "__main__":
    main()
