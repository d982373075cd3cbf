"""Single store calls awaited one after the other on one asyncio loop, beside the Python floor of
binding_bench (a dict behind a pre-resolved awaitable), all in one run so the ratios compare
like with like.

The cases are those whose cost depends on how deadlines are kept: a set that overwrites a key,
the same with a time to live, an expire of a key that already has a deadline, a delete of keys
with and without deadlines (each delete on a key of its own, set beforehand and not timed), and
get and hset beside them. Each figure is the best of a few rounds, taken in turns.
"""

import asyncio
import sys
import time

import _halyard
from binding_bench import DictClient, Ready
from sizes import sized

ROUNDS = sized(5, 1)
CALLS = sized(200_000, 200)


class Floor(DictClient):
    def set(self, name, value, ex=None):
        self.data[name] = value
        return Ready(True)

    def expire(self, name, seconds):
        return Ready(name in self.data)

    def delete(self, name):
        return Ready(int(self.data.pop(name, None) is not None))


async def set_overwrite(client, keys):
    for _ in keys:
        await client.set("key", "value")


async def set_ex_overwrite(client, keys):
    for _ in keys:
        await client.set("key", "value", ex=1000)


async def expire_timed(client, keys):
    await client.set("timed", "value", ex=1000)
    for _ in keys:
        await client.expire("timed", 1000)


async def delete_each(client, keys):
    for key in keys:
        await client.delete(key)


async def get(client, keys):
    for _ in keys:
        await client.get("key")


async def hset(client, keys):
    for _ in keys:
        await client.hset("hash", "field", "value")


# case: (loop, the keys' time to live when they are set before the timed loop, or None)
CASES = {
    "set overwrite": (set_overwrite, None),
    "set ex overwrite": (set_ex_overwrite, None),
    "expire with deadline": (expire_timed, None),
    "delete without deadline": (delete_each, False),
    "delete with deadline": (delete_each, True),
    "get": (get, None),
    "hset": (hset, None),
}


async def prepare(client, keys, timed):
    if timed is None:
        return
    for key in keys:
        if timed:
            await client.set(key, "value", ex=1000)
        else:
            await client.set(key, "value")


async def measure(clients):
    best = {name: dict.fromkeys(CASES, 0.0) for name in clients}
    keys = [f"key:{i}" for i in range(CALLS)]
    for client in clients.values():
        await client.set("key", "value")
    for _ in range(ROUNDS):
        for case, (loop, timed) in CASES.items():
            for name, client in clients.items():
                await prepare(client, keys, timed)
                start = time.perf_counter()
                await loop(client, keys)
                best[name][case] = max(best[name][case], CALLS / (time.perf_counter() - start))
    return best


async def main():
    best = await measure({"halyard": _halyard.Halyard(), "floor": Floor()})
    halyard, floor = best["halyard"], best["floor"]
    print(f"single store calls, operations per second (best of {ROUNDS})")
    print(f"{'case':<26}{'_halyard':>14}{'python floor':>15}{'vs floor':>10}")
    for case in CASES:
        print(f"{case:<26}{halyard[case]:>14,.0f}{floor[case]:>15,.0f}"
              f"{halyard[case] / floor[case]:>9.2f}x")
    # Time per call relative to another case: above 1 means dearer.
    relative = [
        ("set ex overwrite / set overwrite", "set ex overwrite", "set overwrite", "<= 1.40"),
        ("expire with deadline / set overwrite", "expire with deadline", "set overwrite",
         "<= 1.15"),
        ("delete with / without deadline", "delete with deadline", "delete without deadline",
         "<= 1.25"),
    ]
    print(f"{'time per call':<42}{'ratio':>8}{'target':>10}")
    for label, case, base, target in relative:
        print(f"{label:<42}{halyard[base] / halyard[case]:>7.2f}x{target:>10}")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
