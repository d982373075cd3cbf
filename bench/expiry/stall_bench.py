"""The longest call of a writer while the ticker does large work, each case in a process of its
own so that one case's memory does not blur the next one's figures. A loop of `set` on one key
runs beside the ticker and keeps the longest call and the calls over 1 and 2 ms, beside the
longest of the same set on a dict timed in turns with it (what the machine's pauses alone make
meanwhile). The hashes and deleted cases end with the small freed blocks the allocator holds
unmerged and how long the host's next block above the small range takes (its merge of them).

floor:   a store of MOVE_LEFT keys that has nothing to give back: what the machine and the
         interpreter alone make of the loop.
move:    MOVE_PEAK keys, then MOVE_PEAK - MOVE_LEFT deleted in one call: the key map moves its
         MOVE_LEFT entries into a smaller table in steps, which the loop waits for at most one
         of each; the loop runs until the old table's memory is back (MOVE_LIMIT at most).
hashes:  HASHES hashes of FIELDS fields given one deadline: the loop runs from before the
         deadline until their memory is back (HASH_LIMIT at most), while the pass reclaims them.
deleted: the same hashes deleted in one call: how long the call takes, then the loop runs until
         their memory is back (HASH_LIMIT at most), while the workers free them.
BENCH_SMOKE=1 runs them tiny (their figures mean little then). HALYARD_BENCH_BEFORE, the folder
of another build's module, runs each case against it too and shows its figures beside this
build's (bench/common/side_by_side.py).
"""

import gc
import json
import os
import sys
import time
from pathlib import Path

from expiry_bench import HOST_BLOCK, NEAR, SMOKE, allocator_merge, bytes_in_use

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
from side_by_side import header, row, run_case  # noqa: E402

MOVE_PEAK = 20_000 if SMOKE else 2_000_000
MOVE_LEFT = MOVE_PEAK // 2
MOVE_LIMIT = 2.0 if SMOKE else 20.0
HASHES = 200 if SMOKE else 20_000
FIELDS = 1_000
HASH_TTL = 1.0 if SMOKE else 3.0
HASH_LIMIT = 2.0 if SMOKE else 20.0
FLOOR_SECONDS = 0.5 if SMOKE else 5.0
POLL = 0.5
VALUE = b"v" * 16


def set_loop(h, seconds, done=lambda: False):
    """Sets of one key for `seconds` or until done(): the longest call in ms, the calls over 1 ms
    and over 2 ms, and the number of calls; and the longest of the same set on a dict, timed in
    turns with the store's: the floor beside it, which meets the same pauses of the machine.
    done() reads the allocator's figures, which walks its free lists under its locks (tens of ms
    with millions of freed blocks), so it is looked at only every POLL seconds, lest the looks
    hold up the frees they wait for."""
    floor = {"probe": VALUE}
    longest = beside = 0
    over_1 = over_2 = calls = 0
    end = time.monotonic() + seconds
    next_look = time.monotonic() + POLL
    gc.disable()
    try:
        while time.monotonic() < end:
            if time.monotonic() >= next_look:
                if done():
                    break
                next_look = time.monotonic() + POLL
            for _ in range(256):
                start = time.perf_counter_ns()
                h.set("probe", VALUE)
                took = time.perf_counter_ns() - start
                longest = max(longest, took)
                over_1 += took > 1_000_000
                over_2 += took > 2_000_000
                start = time.perf_counter_ns()
                floor["probe"] = VALUE
                beside = max(beside, time.perf_counter_ns() - start)
            calls += 256
    finally:
        gc.enable()
    return {"longest": longest / 1e6, "beside": beside / 1e6, "over_1": over_1,
            "over_2": over_2, "calls": calls}


def case_floor():
    import _halyard

    h = _halyard.Halyard()
    for i in range(MOVE_LEFT):
        h.set(f"k:{i}", VALUE)
    return set_loop(h, FLOOR_SECONDS)


def case_move():
    import _halyard

    h = _halyard.Halyard()
    for i in range(MOVE_PEAK):
        h.set(f"k:{i}", VALUE)
    h.delete(*[f"k:{i}" for i in range(MOVE_LEFT, MOVE_PEAK)])
    # The old table is some 24 bytes a slot, 2 slots a key at the peak: most of it comes back
    # when the move ends.
    target = bytes_in_use() - MOVE_PEAK * 24
    start = time.monotonic()
    outcome = set_loop(h, MOVE_LIMIT, lambda: bytes_in_use() <= target)
    outcome["seconds"] = time.monotonic() - start if bytes_in_use() <= target else None
    return outcome


def make_hashes():
    """A store of HASHES hashes of FIELDS fields: the store, the allocator's bytes in use before
    them and the bytes they hold."""
    import _halyard

    h = _halyard.Halyard()
    h.set("warm", "up")
    baseline = bytes_in_use()
    fields = {f"f{j}": b"v" * 16 for j in range(FIELDS)}
    for i in range(HASHES):
        h.hset(f"h:{i}", mapping=fields)
    return h, baseline, bytes_in_use() - baseline


def case_hashes():
    h, baseline, held = make_hashes()
    deadline = time.monotonic() + HASH_TTL
    for i in range(HASHES):
        h.expire(f"h:{i}", int(HASH_TTL))
    time.sleep(max(0.0, deadline - time.monotonic() - 0.5))
    start = time.monotonic()

    def back():
        return time.monotonic() > deadline and bytes_in_use() - baseline <= NEAR * held

    outcome = set_loop(h, HASH_LIMIT, back)
    outcome["seconds"] = time.monotonic() - deadline if back() else None
    outcome["left"] = (bytes_in_use() - baseline) / held
    return outcome | allocator_merge()


def case_deleted():
    h, baseline, held = make_hashes()
    names = [f"h:{i}" for i in range(HASHES)]
    start = time.perf_counter()
    h.delete(*names)
    returned = time.perf_counter() - start
    start = time.monotonic()

    def back():
        return bytes_in_use() - baseline <= NEAR * held

    outcome = set_loop(h, HASH_LIMIT, back)
    outcome["seconds"] = time.monotonic() - start if back() else None
    outcome["left"] = (bytes_in_use() - baseline) / held
    outcome["call"] = returned * 1000
    return outcome | allocator_merge()


def seconds_text(seconds):
    return "not within the limit" if seconds is None else f"{seconds:.2f} s"


def report(label, outcomes):
    row(label, outcomes, lambda o: f"{o['longest']:>9.3f} ms")
    row("  the same set on a dict, in turns with it", outcomes,
        lambda o: f"{o['beside']:>9.3f} ms")
    if "call" in outcomes[0]:
        row("  the delete call itself", outcomes, lambda o: f"{o['call']:>9.3f} ms")
    row("  calls over 1 ms / over 2 ms / all", outcomes,
        lambda o: f"{o['over_1']:>9,} / {o['over_2']:,} / {o['calls']:,}")
    if "seconds" in outcomes[0]:
        row("  memory back after", outcomes, lambda o: f"{seconds_text(o['seconds']):>12}")
    if "left" in outcomes[0]:
        row("  share of the hashes memory still in use at the end", outcomes,
            lambda o: f"{o['left'] * 100:>11.1f}%")
    if "small_free" in outcomes[0]:
        row("  small freed blocks unmerged at the end", outcomes,
            lambda o: f"{o['small_free']:>12,}")
        row(f"  the host's next {HOST_BLOCK:,}-byte block (merges them)", outcomes,
            lambda o: f"{o['host_block']:>9.3f} ms")


def main():
    if len(sys.argv) == 2:
        case = {"floor": case_floor, "move": case_move, "hashes": case_hashes,
                "deleted": case_deleted}[sys.argv[1]]
        print(json.dumps(case()))
        return
    here = os.path.abspath(__file__)
    print("writers' longest set while the ticker works (target: move within about 2 ms, "
          "hashes under 5 ms)")
    header()
    for name, label in (
            ("floor", f"floor: {MOVE_LEFT:,} keys, nothing to move"),
            ("move", f"move: {MOVE_PEAK:,} keys, {MOVE_PEAK - MOVE_LEFT:,} deleted, "
                     f"{MOVE_LEFT:,} moved"),
            ("hashes", f"expiry: {HASHES:,} hashes of {FIELDS:,} fields"),
            ("deleted", f"delete in one call: {HASHES:,} hashes of {FIELDS:,} fields")):
        report(label, run_case([here, name]))


if __name__ == "__main__":
    main()
