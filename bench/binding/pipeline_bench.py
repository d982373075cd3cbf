"""Entries per second of a 10,000-entry batch: execute_pipeline beside a redis.asyncio pipeline
(transaction=False, on a local redis-server) and beside the same entries as awaited direct calls.

Two batches: 10,000 `set` entries, and 10,000 entries that cycle through ten commands. The
_halyard batch is timed twice: handing over entries built beforehand ("run"), and building the
entry tuples in the timed loop as well ("build + run"). The redis pipeline is timed from the
first queued command to the last reply. Each figure is the best of a few rounds.
"""

import asyncio
import sys
import time

import _halyard
from redis_server import RedisServer, close
from sizes import sized

ROUNDS = sized(5, 1)
ENTRIES = sized(10_000, 100)


def set_entries():
    return [("set", (f"key:{i}", "value"), {}) for i in range(ENTRIES)]


def mixed_entries():
    kinds = [
        lambda i: ("set", (f"s:{i}", "value"), {}),
        lambda i: ("get", (f"s:{i - 1}",), {}),
        lambda i: ("hset", (f"h:{i % 100}",), {"key": f"f{i}", "value": "v"}),
        lambda i: ("hget", (f"h:{i % 100}", f"f{i - 1}"), {}),
        lambda i: ("sadd", (f"set:{i % 100}", f"m{i}"), {}),
        lambda i: ("lpush", (f"l:{i % 100}", "element"), {}),
        lambda i: ("rpop", (f"l:{i % 100}",), {}),
        lambda i: ("zadd", (f"z:{i % 100}", {f"m{i}": i}), {}),
        lambda i: ("exists", (f"s:{i - 8}", f"s:{i}"), {}),
        lambda i: ("expire", (f"s:{i - 9}", 300), {}),
    ]
    return [kinds[i % len(kinds)](i) for i in range(ENTRIES)]


def rebuild(entries):
    """The entries built anew, as a caller builds them: new tuples and keyword dicts."""
    return [(name, tuple(args), dict(kwargs)) for name, args, kwargs in entries]


async def best_rate(run):
    best = 0.0
    for _ in range(ROUNDS):
        start = time.perf_counter()
        await run()
        best = max(best, ENTRIES / (time.perf_counter() - start))
    return best


async def measure(entries, client):
    h = _halyard.Halyard()
    calls = [(getattr(h, name), args, kwargs) for name, args, kwargs in entries]

    async def direct():
        for method, args, kwargs in calls:
            await method(*args, **kwargs)

    async def batch_run():
        await h.execute_pipeline(entries)

    async def batch_build_and_run():
        await h.execute_pipeline(rebuild(entries))

    async def network():
        pipe = client.pipeline(transaction=False)
        for name, args, kwargs in entries:
            getattr(pipe, name)(*args, **kwargs)
        await pipe.execute()

    rates = {}
    for label, run in [("direct", direct), ("run", batch_run), ("build", batch_build_and_run),
                       ("redis", network)]:
        rates[label] = await best_rate(run)
    return rates


async def main():
    batches = {"set": set_entries(), "mixed": mixed_entries()}
    with RedisServer() as server:
        client = await server.client()
        results = {name: await measure(entries, client) for name, entries in batches.items()}
        await close(client)

    print(f"batches of {ENTRIES:,} entries, entries per second (best of {ROUNDS})")
    print(f"{'batch':<7}{'run':>12}{'build + run':>13}{'redis pipe':>12}{'direct':>11}"
          f"{'run/redis':>11}{'build/redis':>13}{'run/direct':>12}{'build/direct':>14}")
    for name, r in results.items():
        print(f"{name:<7}{r['run']:>12,.0f}{r['build']:>13,.0f}{r['redis']:>12,.0f}"
              f"{r['direct']:>11,.0f}{r['run'] / r['redis']:>10.0f}x"
              f"{r['build'] / r['redis']:>12.0f}x{r['run'] / r['direct']:>11.2f}x"
              f"{r['build'] / r['direct']:>13.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
