"""Deadlines at scale, each case in a process of its own so that one case's memory does not
blur the next one's figures.

load:      a data file of LOAD keys with a time to live against one of LOAD keys without, each
           loaded by constructing a Halyard object on it (best of a few rounds).
together:  LIVE keys without a deadline beside TOGETHER keys whose deadlines all fall on one
           instant; for WINDOW_SECONDS from that instant, a loop of single calls in turns (a get
           of a live key, a set of a live key, a get of an expired key, which removes it) with
           the longest of each and the longest gap of a pure-Python thread running beside it,
           then the share of their bytes freed (the key map's table may keep its size). The
           interpreter's switch interval is set to SWITCH, and the same loop on a dict gives the
           floor: what the interpreter lock and the machine alone make, once before the fill and
           once in the window itself, its calls taken in turns with the store's, so that both
           meet the same pauses of the machine. Then the small freed blocks the allocator holds
           unmerged, and how long the host's next HOST_BLOCK-byte block takes (its merge of them).
deleted:   the together case's keys deleted in one call instead: how long the call takes and
           the first call of each kind after it, then the same loop (the expired key's get reads
           a deleted key) for WINDOW_SECONDS after it, then the small freed blocks and the host's
           next block, as in together.
put off:   PUT_OFF keys of NAME_BYTES-byte names given a deadline, then a later one, then
           deleted, against the same keys given one deadline and deleted: the bytes in use
           once the ticker's next passes have run, long before the first deadline.
one core:  the process pinned to one processor; PINNED keys that expire together, and the time
           from their deadline until their memory is back, while the main thread keeps the
           processor busy with gets.
big hash:  delete of a hash of FIELDS fields: how long the call takes, and how long until the
           hash's memory is back.
HALYARD_BENCH_BEFORE, the folder of another build's module, runs together and deleted against
it too and shows its figures beside this build's (bench/common/side_by_side.py).
"""

import gc
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from expiry_bench import HOST_BLOCK, NEAR, SMOKE, allocator_merge, bytes_in_use

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
from side_by_side import header, row, run_case  # noqa: E402

LOAD = 5_000 if SMOKE else 500_000
LIVE = 10_000 if SMOKE else 1_000_000
TOGETHER = 20_000 if SMOKE else 2_000_000
PINNED = 5_000 if SMOKE else 500_000
FIELDS = 20_000 if SMOKE else 2_000_000
PUT_OFF = 3_000 if SMOKE else 300_000
NAME_BYTES = 200
ROUNDS = 1 if SMOKE else 3
SWITCH = 0.001
POLL = 0.05
WINDOW_SECONDS = 1.0 if SMOKE else 5.0
LIMIT_SECONDS = 2.0 if SMOKE else 30.0
SETTLE_SECONDS = 0.5 if SMOKE else 2.0
MS = 1e6
# The name prefix of a floor call taken in turns with the store's.
BESIDE = "beside: "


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


def until_settled(limit):
    """The bytes in use once they have stopped falling for a second (or after `limit`), looked at
    POLL apart (see until_back)."""
    start = time.monotonic()
    looks = [bytes_in_use()]
    while time.monotonic() - start < limit:
        time.sleep(POLL)
        looks.append(bytes_in_use())
        window = looks[-int(1 / POLL) - 1:]
        if len(window) > 1 / POLL and window[0] - window[-1] <= NEAR * window[0] / 100:
            break
    return looks[-1]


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


def longest_calls_beside_watcher(calls, seconds):
    """The calls (name to a function of a step number) in turns for `seconds` beside a GapWatcher:
    the longest of each call and the watcher's longest gap, in ns."""
    watcher = GapWatcher()
    longest = dict.fromkeys(calls, 0)
    end = time.monotonic() + seconds
    step = 0
    watcher.start()
    try:
        while time.monotonic() < end:
            for _ in range(256):
                step += 1
                for name, call in calls.items():
                    start = time.perf_counter_ns()
                    call(step)
                    longest[name] = max(longest[name], time.perf_counter_ns() - start)
    finally:
        watcher.stop = True
        watcher.join()
    return longest, watcher.longest


def together_calls(get, put, keys, expired):
    """The calls of the together case on a get and a set (put) function: a live key read, a live
    key written, an expired key read."""
    return {
        "get of a live key": lambda i: get(keys[(i * 7919) % len(keys)]),
        "set of a live key": lambda i: put(keys[(i * 104_729) % len(keys)], b"w" * 16),
        "get of an expired key": lambda i: get(expired[i % len(expired)]),
    }


def report_merge(outcomes):
    row("  small freed blocks unmerged", outcomes, lambda o: f"{o['small_free']:>12,}")
    row(f"  the host's next {HOST_BLOCK:,}-byte block (merges them)", outcomes,
        lambda o: f"{o['host_block']:>9.3f} ms", "< 5 ms")


def store_of_live_keys():
    """A new store of LIVE live keys, in a process set up for timing calls: its thread switch
    interval, the collector off. Gives the store and the keys."""
    import _halyard

    sys.setswitchinterval(SWITCH)
    gc.disable()
    h = _halyard.Halyard()
    keys = [f"live:{i}".encode() for i in range(LIVE)]
    for key in keys:
        h.set(key, b"v" * 16)
    return h, keys


def case_together():
    h, keys = store_of_live_keys()
    expired = [f"together:{i}".encode() for i in range(TOGETHER)]
    floor = dict.fromkeys(keys, b"v" * 16)
    floor_calls = together_calls(floor.get, floor.__setitem__, keys, expired)
    floor_longest, floor_gap = longest_calls_beside_watcher(floor_calls, 0.5 if SMOKE else 3.0)
    live_used = bytes_in_use()
    # Every deadline on one instant just after the fill.
    fill_seconds = TOGETHER * 3e-6 + 2.0
    instant = time.monotonic() + fill_seconds
    for i, key in enumerate(expired):
        px = max(1, int((instant - time.monotonic()) * 1000))
        h.set(key, b"x" * 16, px=px)
    dropped = max(bytes_in_use() - live_used, 1)
    time.sleep(max(0.0, instant - time.monotonic()))
    # No look at the allocator meanwhile: it would hold the allocator's locks that the frees
    # of the pass wait for (see until_back).
    calls = together_calls(h.get, h.set, keys, expired)
    calls.update((BESIDE + name, call) for name, call in floor_calls.items())
    longest, gap = longest_calls_beside_watcher(calls, WINDOW_SECONDS)
    merge = allocator_merge()
    at_window = bytes_in_use()
    # The key map's table may keep its size, so what all of them give back shows only once the
    # bytes in use stop falling: the share freed by the window's end against that share.
    settled = until_settled(LIMIT_SECONDS)
    freed, freed_settled = ((dropped - (used - live_used)) / dropped
                            for used in (at_window, settled))
    beside = {name: longest.pop(BESIDE + name) for name in floor_calls}
    return {"freed": freed, "freed_settled": freed_settled, "longest": longest,
            "floor": floor_longest, "beside": beside, "gap": gap, "floor_gap": floor_gap,
            **merge}


def report_together(outcomes):
    label = f"{LIVE:,} live beside {TOGETHER:,} expiring together"
    if len(outcomes) == 1:
        row(label, outcomes,
            lambda o: f"{o['freed'] * 100:.0f}% freed after {WINDOW_SECONDS:.0f} s, "
                      f"{o['freed_settled'] * 100:.0f}% once settled", "equal")
    else:
        # The words move to a label of their own, lest they overrun the columns.
        print(label)
        row(f"  freed after {WINDOW_SECONDS:.0f} s / once settled", outcomes,
            lambda o: f"{o['freed'] * 100:.0f}% / {o['freed_settled'] * 100:.0f}%", "equal")
    print(f"{'  longest call / its floor (dict) before / beside':<52}")
    for name in outcomes[0]["longest"]:
        row("    " + name, outcomes,
            lambda o: f"{o['longest'][name] / MS:.2f} / {o['floor'][name] / MS:.2f} / "
                      f"{o['beside'][name] / MS:.2f} ms", "< 5 ms")
    row("  longest Python thread gap / its floor", outcomes,
        lambda o: f"{o['gap'] / MS:>8.3f} / {o['floor_gap'] / MS:.3f} ms", "< 5 ms")
    report_merge(outcomes)


def case_together_deleted():
    h, keys = store_of_live_keys()
    deleted = [f"together:{i}".encode() for i in range(TOGETHER)]
    for key in deleted:
        h.set(key, b"x" * 16)
    start = time.perf_counter()
    h.delete(*deleted)
    returned = time.perf_counter() - start
    calls = together_calls(h.get, h.set, keys, deleted)
    first = {}
    for name, call in calls.items():
        start = time.perf_counter_ns()
        call(0)
        first[name] = time.perf_counter_ns() - start
    longest, gap = longest_calls_beside_watcher(calls, WINDOW_SECONDS)
    return {"call": returned, "first": first, "longest": longest, "gap": gap, **allocator_merge()}


def report_deleted(outcomes):
    row(f"{LIVE:,} live beside {TOGETHER:,} deleted in one call", outcomes,
        lambda o: f"{o['call'] * 1000:>8.1f} ms the call")
    for name in outcomes[0]["first"]:
        row("    the first " + name + " after it", outcomes,
            lambda o: f"{o['first'][name] / MS:>8.3f} ms", "< 5 ms")
    for name in outcomes[0]["longest"]:
        row("    " + name + " after it", outcomes,
            lambda o: f"{o['longest'][name] / MS:>8.3f} ms", "< 5 ms")
    row("  longest Python thread gap after it", outcomes, lambda o: f"{o['gap'] / MS:>8.3f} ms",
        "< 5 ms")
    report_merge(outcomes)


def put_off_memory(deadlines):
    """Bytes in use once PUT_OFF keys, given the deadlines (seconds) in turn, are deleted."""
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    names = [f"put-off:{i:010d}".ljust(NAME_BYTES, "n") for i in range(PUT_OFF)]
    for seconds in deadlines:
        for name in names:
            h.set(name, "v", ex=seconds)
    for first in range(0, PUT_OFF, 1000):
        h.delete(*names[first:first + 1000])
    del names
    # The key map gives its spare slots back over the ticker's next passes, in both runs alike:
    # the figure is taken once that is done, so that it shows what the deadline index keeps.
    time.sleep(SETTLE_SECONDS)
    return bytes_in_use()


def case_put_off():
    # Each run in a process of its own: the other's freed memory would blur its figure.
    figures = {}
    for label in ("one deadline", "put off"):
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "put-off-run", label],
                              check=True, capture_output=True, text=True)
        figures[label] = int(done.stdout)
    once, twice = figures["one deadline"], figures["put off"]
    print(f"{format(PUT_OFF, ',') + ' keys deleted: one deadline / put off':<52}"
          f"{once / (1 << 20):>8.1f} / {twice / (1 << 20):.1f} MiB  ratio {twice / once:.2f}"
          f"{'<= 1.30':>10}")


def case_put_off_run():
    deadlines = {"one deadline": (3600,), "put off": (3600, 7200)}[sys.argv[2]]
    print(put_off_memory(deadlines))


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


# Cases that print their own lines, and cases whose process gives figures (run beside a build
# given for comparison too, see bench/common/side_by_side.py) with the report that prints them.
CASES = {"load": case_load, "one-core": case_one_core, "big-hash": case_big_hash,
         "put-off": case_put_off}
FIGURES = {"together": (case_together, report_together),
           "deleted": (case_together_deleted, report_deleted)}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "put-off-run":
        case_put_off_run()
        return
    if len(sys.argv) == 2:
        if sys.argv[1] in FIGURES:
            print(json.dumps(FIGURES[sys.argv[1]][0]()))
        else:
            CASES[sys.argv[1]]()
        return
    here = os.path.abspath(__file__)
    print("deadlines at scale")
    subprocess.run([sys.executable, here, "load"], check=True)
    header()
    for name, (_, report) in FIGURES.items():
        report(run_case([here, name]))
    for name in ("one-core", "big-hash", "put-off"):
        subprocess.run([sys.executable, here, name], check=True)


if __name__ == "__main__":
    main()
