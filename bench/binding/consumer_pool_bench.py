"""Blocking consumers at scale, on one asyncio loop. Every push wakes every wait of the store, so
what a woken try that finds nothing costs is paid once per wait and push.

pool:   10, 100 or 1,000 coroutines loop over `await h.blpop("jobs", 0)` while one producer
        pushes jobs: jobs consumed per second, from the first push to the last job's arrival.
        The producer either pushes JOBS jobs in one run of awaited pushes (which give the loop
        no turn), so that the consumers find most of them waiting, or PACED_JOBS jobs giving
        the loop a turn after each, so that every push meets every consumer waiting.
others: one consumer waits on "probe" beside OTHERS waits on keys of their own, which nothing
        pushes to: the push's own call, and the push to the consumer's awaited result.
own:    OTHERS consumers wait on "probe": the same two figures, every push waking them all
        and one taking the element.
Each push of the last two is made once the previous one's wake-ups had SETTLE seconds to end.
dropped: DROPS blocking calls given up, one after another, each on a key that nothing pushes
        to: cancelled once its wait had PARK_DROP seconds to park, or timed out after 1 ms. The
        figure is the process's processor time per call (every thread's: the workers' waits,
        their ends and the loop's side), since the wall time of one is mostly its parking.

Every case runs in a fresh process, ROUNDS times (the pool POOL_ROUNDS); with
HALYARD_BENCH_BEFORE (the folder of another build's module) each round runs it against that
build too, the two alternating and each going first in every other round, and the columns show
both (bench/common/side_by_side.py). A figure is the min / median of the rounds' figures: the
pool's spread from one process to the next is wide (how often the workers get the interpreter
lock from the producer), so its cases run more, shorter rounds than the others. BENCH_SMOKE=1
runs them tiny (their figures mean little then).
"""

import asyncio
import json
import os
import statistics
import sys
import time
from pathlib import Path

from sizes import sized

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
from side_by_side import header, row, run_case  # noqa: E402

ROUNDS = sized(3, 1)
POOL_ROUNDS = sized(7, 1)
POOLS = (10, 100, 1_000)
JOBS = sized(5_000, 200)
PACED_JOBS = sized(1_500, 100)
OTHERS = sized(1_000, 50)
SAMPLES = sized(100, 5)
SETTLE = 0.02  # seconds between the pushes of the push cases
DROPS = sized(2_000, 50)
PARK_DROP = 0.0002  # seconds given to a dropped call's wait to park before its cancel
PARK = 0.2  # seconds given to the waits to park before the first push


async def pool(waits, paced):
    import _halyard

    jobs = PACED_JOBS if paced else JOBS

    h = _halyard.Halyard()
    loop = asyncio.get_running_loop()
    finished = loop.create_future()
    consumed = 0

    async def consumer():
        nonlocal consumed
        while await h.blpop("jobs", 0) is not None:
            consumed += 1
            if consumed == jobs:
                finished.set_result(None)

    consumers = [asyncio.create_task(consumer()) for _ in range(waits)]
    await asyncio.sleep(PARK)
    start = time.perf_counter()
    for _ in range(jobs):
        await h.rpush("jobs", b"job")
        if paced:
            await asyncio.sleep(0)
    await finished
    elapsed = time.perf_counter() - start
    await h._aclose()
    await asyncio.gather(*consumers)
    return {"jobs_per_s": jobs / elapsed}


async def push_beside(own_key):
    import _halyard

    h = _halyard.Halyard()
    loop = asyncio.get_running_loop()
    arrival = {"future": None}

    async def consumer(key):
        while await h.blpop(key, 0) is not None:
            future = arrival["future"]
            if future is not None and not future.done():
                future.set_result(time.perf_counter_ns())

    keys = ["probe"] * OTHERS if own_key else ["probe"] + [f"other:{i}" for i in range(OTHERS)]
    consumers = [asyncio.create_task(consumer(key)) for key in keys]
    await asyncio.sleep(PARK)
    calls, results = [], []
    for _ in range(SAMPLES):
        arrival["future"] = loop.create_future()
        start = time.perf_counter_ns()
        h.rpush("probe", b"v")
        calls.append(time.perf_counter_ns() - start)
        results.append(await arrival["future"] - start)
        await asyncio.sleep(SETTLE)
    await h._aclose()
    await asyncio.gather(*consumers)
    return {"call_us": statistics.median(calls) / 1000,
            "result_us": statistics.median(results) / 1000}


async def dropped(form):
    import _halyard

    h = _halyard.Halyard()
    await h.blpop("nothing", 0.001)  # the first call's one-time setup stays out of the figure
    start = time.process_time()
    for _ in range(DROPS):
        if form == "cancelled":
            call = h.blpop("nothing", 0)
            await asyncio.sleep(PARK_DROP)
            call.cancel()
        else:
            await h.blpop("nothing", 0.001)
    await asyncio.sleep(SETTLE)  # the last waits' ends are counted too
    spent = time.process_time() - start
    await h._aclose()
    return {"cpu_us": spent / DROPS * 1e6}


def case(name, argument):
    if name in ("pool", "paced"):
        return asyncio.run(pool(int(argument), name == "paced"))
    if name == "dropped":
        return asyncio.run(dropped(argument))
    return asyncio.run(push_beside(argument == "own"))


def rounds(args, count=ROUNDS):
    """Each build's figures over `count` alternating fresh processes: [this, before] or [this],
    each a dict of lists."""
    gathered = None
    for round_number in range(count):
        outcomes = run_case(args, before_first=round_number % 2 == 0)
        if gathered is None:
            gathered = [{key: [] for key in outcome} for outcome in outcomes]
        for into, outcome in zip(gathered, outcomes):
            for key, value in outcome.items():
                into[key].append(value)
    return gathered


def min_median(values, form):
    return f"{form.format(min(values))} / {form.format(statistics.median(values))}"


def main():
    if len(sys.argv) == 3:
        print(json.dumps(case(sys.argv[1], sys.argv[2])))
        return
    here = os.path.abspath(__file__)
    print(f"blocking consumers, min / median of {POOL_ROUNDS} rounds of fresh processes for the "
          f"pool, {ROUNDS} for the others")
    header()
    for name, label in (("pool", f"{JOBS:,} jobs pushed in one run"),
                        ("paced", f"{PACED_JOBS:,} jobs, the loop given a turn after each")):
        print(f"consumer pool, one producer, {label}: jobs/s")
        for waits in POOLS:
            outcomes = rounds([here, name, str(waits)], POOL_ROUNDS)
            row(f"  {waits:,} waits", outcomes, lambda o: min_median(o["jobs_per_s"], "{:,.0f}"))
    for where, label in (("others", f"beside {OTHERS:,} waits on other keys"),
                         ("own", f"beside {OTHERS:,} waits on its own key")):
        print(f"a push {label}, microseconds (median of {SAMPLES} pushes)")
        outcomes = rounds([here, where, "-"])
        row("  the push call", outcomes, lambda o: min_median(o["call_us"], "{:,.1f}"))
        row("  push to the awaited result", outcomes,
            lambda o: min_median(o["result_us"], "{:,.1f}"))
    print(f"a dropped call, processor microseconds per call ({DROPS:,} calls)")
    for form, label in (("cancelled", "cancelled while its wait is parked"),
                        ("timed_out", "timed out after 1 ms")):
        outcomes = rounds([here, "dropped", form])
        row(f"  {label}", outcomes, lambda o: min_median(o["cpu_us"], "{:,.1f}"))


if __name__ == "__main__":
    main()
