"""The expiry ticker on a large store.

Idle: a store of LIVE keys without a time to live and nothing else to do. The CPU time of every
thread but the main one over a quiet spell is the runtime's, that is the ticker's (the main
thread sleeps). Then a loop of single gets records the longest one while the ticker runs, beside
the same loop on a Python dict: the floor, which shows what the machine's scheduling alone costs.

Reclaim: EXPIRING keys set with a short time to live on top of the live ones and never read
again. From their deadline on, the allocator's bytes in use are watched until they stop falling
(resident memory is shown too, but the C allocator keeps freed pages for reuse, so it need not
fall), while a loop of gets records the longest one. The store keeps the slots of its keys'
names and short values for its next keys, so the memory is reclaimed when it is back near what
the live keys alone held, or when a refill of as many keys then takes it again (the heap grows
by at most a small share of what the expiring keys took).
"""

import ctypes
import gc
import os
import random
import sys
import time

import _halyard

SMOKE = os.environ.get("BENCH_SMOKE") == "1"
LIVE = 20_000 if SMOKE else 2_000_000
EXPIRING = 5_000 if SMOKE else 500_000
IDLE_SECONDS = 0.5 if SMOKE else 5.0
GET_SECONDS = 0.5 if SMOKE else 5.0
TTL_MS = 1_000
RECLAIM_LIMIT_SECONDS = 1.0 if SMOKE else 10.0
SETTLE_SECONDS = 0.2 if SMOKE else 0.5
# "Back near the live size": at most this share of the expiring keys' bytes still in use.
NEAR = 0.05

PAGE = os.sysconf("SC_PAGE_SIZE")


class MallocInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


LIBC = ctypes.CDLL("libc.so.6")
LIBC.mallinfo2.restype = MallocInfo
LIBC.malloc.restype = ctypes.c_void_p
LIBC.malloc.argtypes = [ctypes.c_size_t]
LIBC.free.argtypes = [ctypes.c_void_p]
# Above the allocator's small-block range: a request of this size merges its small free lists.
HOST_BLOCK = 2048


def bytes_in_use():
    info = LIBC.mallinfo2()
    return info.uordblks + info.hblkhd


def allocator_merge():
    """The small freed blocks the allocator keeps on its lists unmerged ("small_free", a walk of
    them), then how long the host's next HOST_BLOCK-byte block takes ("host_block", in ms): the
    allocator first merges every small block freed since its last merge, all at once under its
    lock, so after millions of small frees that is what the next such request of any thread of
    the process pays, the store's own or the host's."""
    small_free = LIBC.mallinfo2().smblks
    start = time.perf_counter_ns()
    block = LIBC.malloc(HOST_BLOCK)
    took = time.perf_counter_ns() - start
    LIBC.free(block)
    return {"small_free": small_free, "host_block": took / 1e6}


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def background_cpu_ns():
    """CPU time of every thread of the process but this one, in nanoseconds."""
    me = str(os.getpid())
    total = 0
    for tid in os.listdir("/proc/self/task"):
        if tid == me:
            continue
        try:
            with open(f"/proc/self/task/{tid}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass
    return total


def longest_gets(get, keys, seconds):
    """Single gets of random keys for `seconds`: the longest in ns, how many took over 1 ms, and
    the number of gets. The host's garbage collector is off meanwhile: a full collection over
    the millions of objects here would be timed as a slow get. The machine's own interruptions
    come per second, not per get, so the slow gets are counted, not ranked."""
    times = []
    end = time.monotonic() + seconds
    gc.disable()
    try:
        while time.monotonic() < end:
            key = keys[random.randrange(len(keys))]
            start = time.perf_counter_ns()
            get(key)
            times.append(time.perf_counter_ns() - start)
    finally:
        gc.enable()
    return max(times), sum(1 for t in times if t > 1_000_000), len(times)


def longest_get_until(get, keys, seconds, done):
    """Single gets of random keys until done() holds or `seconds` have passed; the longest, in
    ns. Only the longest is kept, so that the loop allocates nothing that done() would count."""
    longest = 0
    end = time.monotonic() + seconds
    gc.disable()
    try:
        while time.monotonic() < end and not done():
            for _ in range(256):
                key = keys[random.randrange(len(keys))]
                start = time.perf_counter_ns()
                get(key)
                longest = max(longest, time.perf_counter_ns() - start)
    finally:
        gc.enable()
    return longest


def main():
    h = _halyard.Halyard()
    keys = [f"live:{i}".encode() for i in range(LIVE)]
    floor = {}
    for key in keys:
        h.set(key, b"v" * 16)
        floor[key] = b"v" * 16
    time.sleep(0.5)  # let the ticker settle

    start_cpu, start_wall = background_cpu_ns(), time.monotonic_ns()
    time.sleep(IDLE_SECONDS)
    idle_share = (background_cpu_ns() - start_cpu) / (time.monotonic_ns() - start_wall)
    get_max, get_slow, gets = longest_gets(h.get, keys, GET_SECONDS)
    floor_max, floor_slow, floor_gets = longest_gets(floor.get, keys, GET_SECONDS)
    live_used, live_rss = bytes_in_use(), rss_bytes()

    for i in range(EXPIRING):
        h.set(f"expiring:{i}", b"x" * 16, px=TTL_MS)
    deadline = time.monotonic() + TTL_MS / 1000
    filled_used, filled_rss = bytes_in_use(), rss_bytes()
    expiring_bytes = max(filled_used - live_used, 1)

    # Reclaimed: the bytes in use stopped falling after the deadline (SETTLE_SECONDS without a
    # drop). The store keeps the slots of its keys' names and short values for its next keys, so
    # they need not come back to the allocator: a refill of as many keys then takes them again.
    settled = {"used": None, "since": None}

    def reclaimed():
        now = time.monotonic()
        if now < deadline:
            return False
        used = bytes_in_use()
        if settled["used"] is None or used < settled["used"]:
            settled["used"], settled["since"] = used, now
        return now - settled["since"] >= SETTLE_SECONDS

    # From the fill on: the keys set first expire while the last are being set.
    reclaim_max = longest_get_until(h.get, keys, TTL_MS / 1000 + RECLAIM_LIMIT_SECONDS, reclaimed)
    after = time.monotonic() - deadline - (SETTLE_SECONDS if reclaimed() else 0)
    end_used, end_rss = bytes_in_use(), rss_bytes()
    # Names of the same lengths as the expired ones, which would only add to the store if those
    # were still there.
    for i in range(EXPIRING):
        h.set(f"refilled:{i}", b"x" * 16)
    refill_growth = bytes_in_use() - end_used
    # Back near the live size, or kept for the next keys and taken by the refill.
    done = reclaimed() and min(end_used - live_used, refill_growth) <= NEAR * expiring_bytes

    mib = 1 << 20
    ms = 1e6
    print(f"expiry ticker: {LIVE:,} keys without a time to live, then {EXPIRING:,} expiring "
          f"after {TTL_MS} ms")
    print(f"{'measure':<50}{'value':>16}{'target':>10}")
    print(f"{'idle: runtime threads CPU (one core = 100%)':<50}{idle_share * 100:>15.3f}%"
          f"{'< 1%':>10}")
    print(f"{'idle: longest get (' + format(gets, ',') + ' gets)':<50}"
          f"{get_max / ms:>13.3f} ms{'< 1 ms':>10}")
    print(f"{'idle: gets over 1 ms':<50}{get_slow:>16,}")
    print(f"{'floor: longest Python dict get (' + format(floor_gets, ',') + ' gets)':<50}"
          f"{floor_max / ms:>13.3f} ms")
    print(f"{'floor: dict gets over 1 ms':<50}{floor_slow:>16,}")
    print(f"{'allocated: live keys / with expiring / after':<50}"
          f"{live_used / mib:>7.1f} / {filled_used / mib:.1f} / {end_used / mib:.1f} MiB")
    print(f"{'resident: live keys / with expiring / after':<50}"
          f"{live_rss / mib:>7.1f} / {filled_rss / mib:.1f} / {end_rss / mib:.1f} MiB")
    status = f"{after:.2f} s" if done else f"> {after:.1f} s"
    print(f"{'expired keys reclaimed, after the last deadline':<50}{status:>16}{'< 5 s':>10}")
    print(f"{'a refill of as many keys then grows the heap by':<50}"
          f"{refill_growth / mib:>12.1f} MiB{'< ' + format(NEAR * expiring_bytes / mib, '.1f'):>10}")
    print(f"{'longest get from the fill to the reclaim':<50}{reclaim_max / ms:>13.3f} ms")
    if not done and not SMOKE:
        sys.exit("the expired keys' memory was neither given back nor reused")


if __name__ == "__main__":
    main()
