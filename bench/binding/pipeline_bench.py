"""Entries per second of a 10,000-entry batch: execute_pipeline beside a redis.asyncio pipeline
(transaction=False, on a local redis-server) and beside the same entries as awaited direct calls.

Two batches: 10,000 `set` entries, and 10,000 entries that cycle through ten commands. Each
entry's data (its key, field or member strings) is made beforehand; what a caller writes per
entry runs in the timed loop on every side: the awaited call, the queued call of the redis
pipeline, or the entry tuple with its argument tuple and keyword dict. The _halyard batch is
also timed handing over entries built beforehand ("run"). The sides take turns in every round,
so a busy moment of the machine does not favour one of them; each figure is the best of the
rounds.
"""

import asyncio
import sys
import time

import _halyard
from redis_server import RedisServer, close
from sizes import sized

ROUNDS = sized(7, 1)
ENTRIES = sized(10_000, 100)

# One row per command of the mixed batch: the data of entry i (two values, the second possibly
# unused), the entry tuple built from them, and the same call made on a client (an awaitable of
# _halyard, or a call queued on a redis pipeline).
MIXED = [
    (lambda i: (f"s:{i}", None),
     lambda a, b: ("set", (a, "value"), {}),
     lambda c, a, b: c.set(a, "value")),
    (lambda i: (f"s:{i - 1}", None),
     lambda a, b: ("get", (a,), {}),
     lambda c, a, b: c.get(a)),
    (lambda i: (f"h:{i % 100}", f"f{i}"),
     lambda a, b: ("hset", (a,), {"key": b, "value": "v"}),
     lambda c, a, b: c.hset(a, key=b, value="v")),
    (lambda i: (f"h:{i % 100}", f"f{i - 1}"),
     lambda a, b: ("hget", (a, b), {}),
     lambda c, a, b: c.hget(a, b)),
    (lambda i: (f"set:{i % 100}", f"m{i}"),
     lambda a, b: ("sadd", (a, b), {}),
     lambda c, a, b: c.sadd(a, b)),
    (lambda i: (f"l:{i % 100}", None),
     lambda a, b: ("lpush", (a, "element"), {}),
     lambda c, a, b: c.lpush(a, "element")),
    (lambda i: (f"l:{i % 100}", None),
     lambda a, b: ("rpop", (a,), {}),
     lambda c, a, b: c.rpop(a)),
    (lambda i: (f"z:{i % 100}", {f"m{i}": i}),
     lambda a, b: ("zadd", (a, b), {}),
     lambda c, a, b: c.zadd(a, b)),
    (lambda i: (f"s:{i - 8}", f"s:{i}"),
     lambda a, b: ("exists", (a, b), {}),
     lambda c, a, b: c.exists(a, b)),
    (lambda i: (f"s:{i - 9}", None),
     lambda a, b: ("expire", (a, 300), {}),
     lambda c, a, b: c.expire(a, 300)),
]


def set_sides(h, client):
    keys = [f"key:{i}" for i in range(ENTRIES)]
    entries = [("set", (key, "value"), {}) for key in keys]

    async def direct():
        for key in keys:
            await h.set(key, "value")

    async def batch_run():
        await h.execute_pipeline(entries)

    async def batch_build_and_run():
        await h.execute_pipeline([("set", (key, "value"), {}) for key in keys])

    async def network():
        pipe = client.pipeline(transaction=False)
        for key in keys:
            pipe.set(key, "value")
        await pipe.execute()

    return direct, batch_run, batch_build_and_run, network


def mixed_sides(h, client):
    plan = []
    for i in range(ENTRIES):
        data, build, call = MIXED[i % len(MIXED)]
        plan.append((build, call, *data(i)))
    entries = [build(a, b) for build, _, a, b in plan]

    async def direct():
        for _, call, a, b in plan:
            await call(h, a, b)

    async def batch_run():
        await h.execute_pipeline(entries)

    async def batch_build_and_run():
        await h.execute_pipeline([build(a, b) for build, _, a, b in plan])

    async def network():
        pipe = client.pipeline(transaction=False)
        for _, call, a, b in plan:
            call(pipe, a, b)
        await pipe.execute()

    return direct, batch_run, batch_build_and_run, network


async def measure(make_sides, client):
    h = _halyard.Halyard()
    direct, batch_run, batch_build_and_run, network = make_sides(h, client)
    sides = {"direct": direct, "run": batch_run, "build": batch_build_and_run, "redis": network}
    best = dict.fromkeys(sides, 0.0)
    for _ in range(ROUNDS):
        for label, run in sides.items():
            start = time.perf_counter()
            await run()
            best[label] = max(best[label], ENTRIES / (time.perf_counter() - start))
    return best


async def main():
    with RedisServer() as server:
        client = await server.client()
        results = {"set": await measure(set_sides, client),
                   "mixed": await measure(mixed_sides, client)}
        await close(client)

    print(f"batches of {ENTRIES:,} entries, entries per second (best of {ROUNDS}, alternating)")
    print(f"{'batch':<7}{'run':>12}{'build + run':>13}{'redis pipe':>12}{'direct':>11}"
          f"{'run/redis':>11}{'build/redis':>13}{'run/direct':>12}{'build/direct':>14}")
    for name, r in results.items():
        print(f"{name:<7}{r['run']:>12,.0f}{r['build']:>13,.0f}{r['redis']:>12,.0f}"
              f"{r['direct']:>11,.0f}{r['run'] / r['redis']:>10.0f}x"
              f"{r['build'] / r['redis']:>12.0f}x{r['direct'] / r['run']:>11.2f}x"
              f"{r['direct'] / r['build']:>13.2f}x")
    print("run/redis, build/redis: rate over the redis pipeline's; run/direct, build/direct: the "
          "batch's time over the awaited calls' time")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
