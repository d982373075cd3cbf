"""Script runs per second of sequential awaits on one asyncio loop: eval and evalsha of a
script doing one GET, through _halyard and through redis.asyncio against a local redis-server.

Both clients take turns in every round, so a busy moment of the machine does not favour one of
them; each figure is the best of the rounds.
"""

import asyncio
import sys
import time

import _halyard
from redis_server import RedisServer, close
from sizes import sized

ROUNDS = sized(5, 1)
IN_PROCESS_CALLS = sized(20_000, 100)
NETWORK_CALLS = sized(3_000, 20)
SCRIPT = "return redis.call('GET', KEYS[1])"


async def eval_loop(client, sha, count):
    for _ in range(count):
        await client.eval(SCRIPT, 1, "key")


async def evalsha_loop(client, sha, count):
    for _ in range(count):
        await client.evalsha(sha, 1, "key")


LOOPS = {"eval": eval_loop, "evalsha": evalsha_loop}


async def measure(clients):
    """clients: name -> (client, calls per round)."""
    best = {name: dict.fromkeys(LOOPS, 0.0) for name in clients}
    shas = {}
    for name, (client, _) in clients.items():
        await client.set("key", "value")
        shas[name] = await client.script_load(SCRIPT)
    for _ in range(ROUNDS):
        for op, loop in LOOPS.items():
            for name, (client, count) in clients.items():
                start = time.perf_counter()
                await loop(client, shas[name], count)
                best[name][op] = max(best[name][op], count / (time.perf_counter() - start))
    return best


async def main():
    with RedisServer() as server:
        network = await server.client()
        best = await measure({"halyard": (_halyard.Halyard(), IN_PROCESS_CALLS),
                              "redis": (network, NETWORK_CALLS)})
        await close(network)

    print("script runs of one GET, sequential awaits, per second (best of %d, alternating)"
          % ROUNDS)
    print(f"{'op':<9}{'_halyard':>12}{'redis.asyncio':>16}{'vs redis':>10}")
    for op in LOOPS:
        halyard, network = best["halyard"][op], best["redis"][op]
        print(f"{op:<9}{halyard:>12,.0f}{network:>16,.0f}{halyard / network:>9.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
