"""Memory per value of each of the six kinds through the module, each case in a process of its
own: the growth of the resident set while the case fills one store, per entry of one large value
(ENTRIES fields, members, elements or stream entries; for strings, per key of ENTRIES keys) and
per key of SMALL_KEYS small values of SMALL_ELEMENTS elements each, and per key of MID_KEYS
mid-sized values of each of MID_ELEMENTS elements, given in one call (a list: in pushes of
BATCH), of 9 bytes each (a hash's values: 10).

HALYARD_BENCH_BEFORE, the folder of another build's module, runs each case against it too and
shows its figures beside this build's (bench/common/side_by_side.py). BENCH_SMOKE=1 runs them
tiny (their figures mean little then).
"""

import gc
import json
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
from side_by_side import header, row, run_case  # noqa: E402

SMOKE = os.environ.get("BENCH_SMOKE") == "1"
ENTRIES = 10_000 if SMOKE else 1_000_000
SMALL_KEYS = 2_000 if SMOKE else 200_000
SMALL_ELEMENTS = 8
MID_KEYS = 300 if SMOKE else 3_000
MID_ELEMENTS = (130, 200, 1_000)
MID_VALUE = b"v" * 10
MID_BATCH = 50
BATCH = 1_000
PAGE = os.sysconf("SC_PAGE_SIZE")
VALUE = b"v" * 16


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def fill(h, kind, key, first, count):
    """Adds `count` entries numbered from `first` to the value of that kind under the key."""
    names = [f"entry:{n}" for n in range(first, first + count)]
    if kind == "hash":
        h.hset(key, mapping={name: VALUE for name in names})
    elif kind == "set":
        h.sadd(key, *names)
    elif kind == "list":
        h.rpush(key, *names)
    elif kind == "sorted set":
        h.zadd(key, {name: n for n, name in enumerate(names, first)})
    elif kind == "stream":
        for n in range(first, first + count):
            h.xadd(key, {"f": VALUE}, id=f"1-{n + 1}")
    else:
        for name in names:
            h.set(f"{key}:{name}", VALUE)


def fill_mid(h, kind, key, count):
    """A mid-sized value of that kind under the key, of `count` elements of 9 bytes."""
    names = [f"el:{n:06d}" for n in range(count)]
    if kind == "hash":
        h.hset(key, mapping={name: MID_VALUE for name in names})
    elif kind == "set":
        h.sadd(key, *names)
    elif kind == "list":
        for first in range(0, count, MID_BATCH):
            h.rpush(key, *names[first:first + MID_BATCH])
    elif kind == "sorted set":
        h.zadd(key, {name: n for n, name in enumerate(names)})
    else:
        for n in range(count):
            h.xadd(key, {"f": MID_VALUE}, id=f"1-{n + 1}")


def case(kind, shape):
    """Bytes of resident set growth per entry (large) or per key (small)."""
    import _halyard

    gc.disable()
    h = _halyard.Halyard()
    h.set("warm", "up")
    before = resident_bytes()
    if shape == "large":
        for first in range(0, ENTRIES, BATCH):
            fill(h, kind, "large", first, BATCH)
        count = ENTRIES
    elif shape == "small":
        for n in range(SMALL_KEYS):
            fill(h, kind, f"small:{n}", 0, SMALL_ELEMENTS)
        count = SMALL_KEYS
    else:
        for n in range(MID_KEYS):
            fill_mid(h, kind, f"mid:{n}", int(shape))
        count = MID_KEYS
    return {"bytes": (resident_bytes() - before) / count}


KINDS = ("string", "hash", "set", "list", "sorted set", "stream")


def main():
    if len(sys.argv) == 3:
        print(json.dumps(case(sys.argv[1], sys.argv[2])))
        return
    here = os.path.abspath(__file__)
    print(f"memory per value (resident set growth): large, per entry of one value of {ENTRIES:,} "
          f"(strings: per key of {ENTRIES:,}); small, per key of {SMALL_KEYS:,} values of "
          f"{SMALL_ELEMENTS} elements")
    header()
    for kind in KINDS:
        label = f"{kind}, per key" if kind == "string" else f"{kind}, per entry of a large one"
        row(label, run_case([here, kind, "large"]), lambda o: f"{o['bytes']:>9.1f} bytes")
    for kind in KINDS[1:]:
        row(f"{kind} of {SMALL_ELEMENTS}, per key", run_case([here, kind, "small"]),
            lambda o: f"{o['bytes']:>9.1f} bytes")
    for kind in KINDS[1:]:
        for elements in MID_ELEMENTS:
            row(f"{kind} of {elements:,}, per key of {MID_KEYS:,}",
                run_case([here, kind, str(elements)]), lambda o: f"{o['bytes']:>9.1f} bytes")


if __name__ == "__main__":
    main()
