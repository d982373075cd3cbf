"""Wake-up latency of a blocking pop: from the push to the awaited result, on one asyncio loop.

Each sample parks a waiter first (a blpop waiting on an empty list), then times the push and
the await of the waiter's result. _halyard's blpop is woken on a runtime worker; redis.asyncio
blocks a connection of a local redis-server and pushes on another; the floor is a bare Python
thread, parked on a queue, that completes the future through call_soon_threadsafe.
"""

import asyncio
import queue
import statistics
import sys
import threading
import time
from pathlib import Path

import _halyard
from redis_server import RedisServer, close
from sizes import sized

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
from percentile import percentile  # noqa: E402

ROUNDS = sized(20, 1)
IN_PROCESS_SAMPLES = sized(4_000, 20)
NETWORK_SAMPLES = sized(500, 10)
PARKING = 0.0005  # seconds given to a waiter to park before the push


def summary(samples):
    """Median and 99th percentile in microseconds."""
    ordered = sorted(samples)
    return statistics.median(ordered) / 1000, percentile(ordered, 99) / 1000


class HalyardWaker:
    def __init__(self):
        self.h = _halyard.Halyard()

    async def sample(self):
        waiter = self.h.blpop("list", 0)
        await asyncio.sleep(PARKING)
        start = time.perf_counter_ns()
        await self.h.rpush("list", "v")
        await waiter
        return time.perf_counter_ns() - start

    def close(self):
        pass


class ThreadWaker:
    """The floor: a Python thread parked on a queue completes the future it is handed."""

    def __init__(self):
        self.loop = asyncio.get_running_loop()
        self.inbox = queue.SimpleQueue()
        self.worker = threading.Thread(target=self.complete_futures)
        self.worker.start()

    def complete_futures(self):
        while (item := self.inbox.get()) is not None:
            future, value = item
            self.loop.call_soon_threadsafe(future.set_result, value)

    async def sample(self):
        future = self.loop.create_future()
        await asyncio.sleep(PARKING)
        start = time.perf_counter_ns()
        self.inbox.put((future, (b"list", b"v")))
        await future
        return time.perf_counter_ns() - start

    def close(self):
        self.inbox.put(None)
        self.worker.join()


async def interleaved(wakers, rounds, per_round):
    """Samples of each waker, taken in alternating rounds so that the machine's load at any
    moment weighs on all of them alike."""
    samples = {name: [] for name in wakers}
    for _ in range(rounds):
        for name, waker in wakers.items():
            for _ in range(per_round):
                samples[name].append(await waker.sample())
    for waker in wakers.values():
        waker.close()
    return samples


async def redis_samples(server, count):
    waiting = await server.client()
    pushing = await server.client()
    samples = []
    for _ in range(count):
        waiter = asyncio.create_task(waiting.blpop("list", 0))
        await asyncio.sleep(PARKING * 4)  # the command must reach the server first
        start = time.perf_counter_ns()
        await pushing.rpush("list", "v")
        await waiter
        samples.append(time.perf_counter_ns() - start)
    await close(pushing)
    await close(waiting)
    return samples


async def main():
    in_process = await interleaved(
        {"_halyard": HalyardWaker(), "python floor": ThreadWaker()}, ROUNDS,
        IN_PROCESS_SAMPLES // ROUNDS)
    rows = {name: summary(samples) for name, samples in in_process.items()}
    with RedisServer() as server:
        rows["redis.asyncio"] = summary(await redis_samples(server, NETWORK_SAMPLES))
    floor_median = rows["python floor"][0]
    print("blpop wake-up, push to awaited result, microseconds")
    print(f"{'':<15}{'median':>10}{'p99':>10}{'median vs floor':>17}")
    for name, (median, p99) in rows.items():
        print(f"{name:<15}{median:>10.1f}{p99:>10.1f}{median / floor_median:>16.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
