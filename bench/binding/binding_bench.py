"""Operations per second of sequential awaits on one asyncio loop.

Three clients run the same calls: _halyard, redis.asyncio against a local redis-server, and a
pre-resolved Python awaitable around a dict (the floor: the cheapest await Python code can
offer). Each figure is the best of a few rounds.
"""

import asyncio
import sys
import time

import _halyard
from redis_server import RedisServer, close
from sizes import sized

ROUNDS = sized(5, 1)
IN_PROCESS_CALLS = sized(200_000, 200)
NETWORK_CALLS = sized(5_000, 20)


class Ready:
    """An awaitable that already holds its value."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __await__(self):
        return self.value
        yield  # makes __await__ a generator that returns at once


class DictClient:
    def __init__(self):
        self.data = {}

    def get(self, name):
        return Ready(self.data.get(name))

    def set(self, name, value):
        self.data[name] = value
        return Ready(True)

    def hset(self, name, key, value):
        fields = self.data.setdefault(name, {})
        new = key not in fields
        fields[key] = value
        return Ready(int(new))


async def get_loop(client, count):
    for _ in range(count):
        await client.get("key")


async def set_loop(client, count):
    for _ in range(count):
        await client.set("key", "value")


async def hset_loop(client, count):
    for _ in range(count):
        await client.hset("hash", "field", "value")


LOOPS = {"get": get_loop, "set": set_loop, "hset": hset_loop}


async def measure(clients, count):
    """Best rate per client and operation; the clients take turns in every round, so a busy
    moment of the machine does not favour one of them."""
    best = {name: dict.fromkeys(LOOPS, 0.0) for name in clients}
    for client in clients.values():
        await client.set("key", "value")
    for _ in range(ROUNDS):
        for op, loop in LOOPS.items():
            for name, client in clients.items():
                start = time.perf_counter()
                await loop(client, count)
                best[name][op] = max(best[name][op], count / (time.perf_counter() - start))
    return best


async def main():
    local = await measure({"halyard": _halyard.Halyard(), "floor": DictClient()}, IN_PROCESS_CALLS)
    with RedisServer() as server:
        client = await server.client()
        network = (await measure({"redis": client}, NETWORK_CALLS))["redis"]
        await close(client)
    halyard, floor = local["halyard"], local["floor"]

    print("sequential awaits on one asyncio loop, operations per second (best of %d)" % ROUNDS)
    print(f"{'op':<6}{'_halyard':>14}{'redis.asyncio':>16}{'python floor':>15}"
          f"{'vs floor':>10}{'vs redis':>10}{'floor/redis':>13}")
    for op in LOOPS:
        print(f"{op:<6}{halyard[op]:>14,.0f}{network[op]:>16,.0f}{floor[op]:>15,.0f}"
              f"{halyard[op] / floor[op]:>9.2f}x{halyard[op] / network[op]:>9.0f}x"
              f"{floor[op] / network[op]:>12.0f}x")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
