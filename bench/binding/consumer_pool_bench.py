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
both (bench/common/side_by_side.py). A figure is the min / median of the rounds' figures.

The pool's figure moves by half or more from one process to the next, for both builds alike and
whatever processors the process is kept to: while the producer pushes, each push wakes the
waits parked at that moment, and how many of them the workers resume, and find nothing, before
the list fills up is a race between the producer, the workers and whichever thread holds the
interpreter lock. One process may run ten times the tries of another for the same jobs (counted
under callgrind), and its processor time per job moves with them. So the pool runs more rounds
than the others, and beside the jobs/s each pool row gives the processor time per job (every
thread's) and, with two builds, the median over the rounds of this build's jobs/s over the
other's in the same round, which a change in the machine's load between rounds does not move.
The push cases give their processor time per push too, the wake-ups it caused included: every
push there wakes every wait once, so it is the cost of 1,000 woken tries that find nothing
(beside other keys) or of 999 such and one take (on its own key).

Where valgrind is installed, the last table counts instructions under callgrind
(bench/common/instruction_count.py) per push of the two push cases, as the difference between a
small and a large run: a figure that holds within 2% from one run to the next. The pool is left
out of it: there the race above still runs, and a build whose tries cost more can lose it in
most runs (2,000 jobs at 1,000 waits counted 0.6 billion instructions in one process of such a
build and 1.8 billion in another). BENCH_SMOKE=1 runs the cases tiny and leaves the count out
(their figures mean little then).
"""

import asyncio
import json
import os
import statistics
import sys
import time
from pathlib import Path

from sizes import SMOKE, sized

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
import instruction_count  # noqa: E402
from side_by_side import build_environments, header, row, run_case  # noqa: E402

ROUNDS = sized(3, 1)
POOL_ROUNDS = sized(11, 1)
POOLS = (10, 100, 1_000)
JOBS = sized(5_000, 200)
PACED_JOBS = sized(1_500, 100)
OTHERS = sized(1_000, 50)
SAMPLES = sized(100, 5)
SETTLE = 0.02  # seconds between the pushes of the push cases
DROPS = sized(2_000, 50)
PARK_DROP = 0.0002  # seconds given to a dropped call's wait to park before its cancel
PARK = 0.2  # seconds given to the waits to park before the first push
if instruction_count.under_counter():
    SETTLE, PARK = 0.3, 2.0
# The sizes of the two runs that an instruction count per push is the difference of.
COUNTED_PUSHES = (5, 25)


async def pool(waits, paced, jobs):
    import _halyard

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
    start_cpu = time.process_time()
    for _ in range(jobs):
        await h.rpush("jobs", b"job")
        if paced:
            await asyncio.sleep(0)
    await finished
    elapsed = time.perf_counter() - start
    spent = time.process_time() - start_cpu
    await h._aclose()
    await asyncio.gather(*consumers)
    return {"jobs_per_s": jobs / elapsed, "cpu_us": spent / jobs * 1e6}


async def push_beside(own_key, samples):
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
    start_cpu = time.process_time()
    for _ in range(samples):
        arrival["future"] = loop.create_future()
        start = time.perf_counter_ns()
        h.rpush("probe", b"v")
        calls.append(time.perf_counter_ns() - start)
        results.append(await arrival["future"] - start)
        await asyncio.sleep(SETTLE)
    spent = time.process_time() - start_cpu
    await h._aclose()
    await asyncio.gather(*consumers)
    return {"call_us": statistics.median(calls) / 1000,
            "result_us": statistics.median(results) / 1000,
            "cpu_us": spent / samples * 1e6}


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


def case(name, argument, size=None):
    """The figures of one case; `size` (jobs or pushes) in place of the case's own."""
    if name in ("pool", "paced"):
        paced = name == "paced"
        jobs = size or (PACED_JOBS if paced else JOBS)
        return asyncio.run(pool(int(argument), paced, jobs))
    if name == "dropped":
        return asyncio.run(dropped(argument))
    return asyncio.run(push_beside(argument == "own", size or SAMPLES))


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


def paired_ratio(outcomes, key):
    """The median over the rounds of this build's figure over the other build's in the same
    round, as a one-column outcome."""
    this, before = (outcome[key] for outcome in outcomes)
    return [{"ratio": statistics.median(a / b for a, b in zip(this, before))}]


def instruction_rows(here):
    """The table of instructions per push, each build's in its column."""
    environments = build_environments()
    small, large = COUNTED_PUSHES
    cases = [(f"  a push beside {OTHERS:,} waits on {label}", where)
             for where, label in (("others", "other keys"), ("own", "its own key"))]
    runs = [([here, where, "-", str(small)], [here, where, "-", str(large)], large - small, env)
            for _, where in cases for env in environments]
    counts = instruction_count.per_unit(runs)
    print(f"instructions per push under callgrind, its wake-ups in: {large} pushes' count less "
          f"{small}'s, over the pushes between")
    per_case = len(environments)
    for index, (label, *_) in enumerate(cases):
        outcomes = [{"count": value} for value in counts[index * per_case:(index + 1) * per_case]]
        row(label, outcomes, lambda o: f"{o['count']:,.0f}")


def main():
    if len(sys.argv) in (3, 4):
        size = int(sys.argv[3]) if len(sys.argv) == 4 else None
        print(json.dumps(case(sys.argv[1], sys.argv[2], size)))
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
            row("    processor microseconds per job", outcomes,
                lambda o: min_median(o["cpu_us"], "{:,.1f}"))
            if len(outcomes) == 2:
                row("    jobs/s, this build over before, same round", paired_ratio(
                    outcomes, "jobs_per_s"), lambda o: f"{o['ratio']:>22.2f}")
    for where, label in (("others", f"beside {OTHERS:,} waits on other keys"),
                         ("own", f"beside {OTHERS:,} waits on its own key")):
        print(f"a push {label}, microseconds (median of {SAMPLES} pushes)")
        outcomes = rounds([here, where, "-"])
        row("  the push call", outcomes, lambda o: min_median(o["call_us"], "{:,.1f}"))
        row("  push to the awaited result", outcomes,
            lambda o: min_median(o["result_us"], "{:,.1f}"))
        row("  processor microseconds per push, its wake-ups in", outcomes,
            lambda o: min_median(o["cpu_us"], "{:,.1f}"))
    print(f"a dropped call, processor microseconds per call ({DROPS:,} calls)")
    for form, label in (("cancelled", "cancelled while its wait is parked"),
                        ("timed_out", "timed out after 1 ms")):
        outcomes = rounds([here, "dropped", form])
        row(f"  {label}", outcomes, lambda o: min_median(o["cpu_us"], "{:,.1f}"))
    if instruction_count.available() and not SMOKE:
        instruction_rows(here)


if __name__ == "__main__":
    main()
