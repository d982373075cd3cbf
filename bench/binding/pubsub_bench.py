"""Messages per second from one publisher to one subscriber, on one asyncio loop.

The publisher awaits BURST publishes, then waits until the subscriber has received all of them,
and starts the next burst. _halyard delivers to a listener that puts each message on a queue
object (put_nowait from the listener's thread); redis.asyncio publishes on one connection of a
local redis-server and reads with a PubSub on another. Each figure is the best of a few rounds.
"""

import asyncio
import sys
import time

import _halyard
from redis_server import RedisServer, close
from sizes import sized

ROUNDS = sized(5, 1)
BURST = 1_000  # below the listener's 4096 held messages, so none is lost
IN_PROCESS_BURSTS = sized(100, 2)
NETWORK_BURSTS = sized(10, 1)
PAYLOAD = b"x" * 16


class CountingQueue:
    """Counts what the listener puts; completes `done` on the loop when `target` is reached."""

    def __init__(self, loop):
        self.loop = loop
        self.count = 0
        self.target = 0
        self.done = None

    def expect(self, more):
        self.target += more
        self.done = self.loop.create_future()
        return self.done

    def put_nowait(self, message):
        self.count += 1
        if self.count == self.target:
            self.loop.call_soon_threadsafe(self.done.set_result, None)


async def halyard_rate(bursts):
    h = _halyard.Halyard()
    sid = h._new_subscriber()
    await h.subscribe_channels(sid, [b"channel"])
    queue = CountingQueue(asyncio.get_running_loop())
    await h._subscribe_listener(sid, queue)
    best = 0.0
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(bursts):
            done = queue.expect(BURST)
            for _ in range(BURST):
                await h.publish("channel", PAYLOAD)
            await done
        best = max(best, bursts * BURST / (time.perf_counter() - start))
    await h._stop_subscriber_listener(sid)
    return best


async def receive_burst(pubsub):
    got = 0
    while got < BURST:
        message = await pubsub.get_message(timeout=5.0)
        if message is not None and message["type"] == "message":
            got += 1


async def redis_rate(server, bursts):
    publisher = await server.client()
    subscriber = await server.client()
    pubsub = subscriber.pubsub()
    await pubsub.subscribe("channel")
    while (await pubsub.get_message(timeout=1.0))["type"] != "subscribe":
        pass
    best = 0.0
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(bursts):
            reader = asyncio.create_task(receive_burst(pubsub))
            for _ in range(BURST):
                await publisher.publish("channel", PAYLOAD)
            await reader
        best = max(best, bursts * BURST / (time.perf_counter() - start))
    await pubsub.aclose() if hasattr(pubsub, "aclose") else await pubsub.close()
    await close(subscriber)
    await close(publisher)
    return best


async def main():
    halyard = await halyard_rate(IN_PROCESS_BURSTS)
    with RedisServer() as server:
        network = await redis_rate(server, NETWORK_BURSTS)
    print("publish to one listener, messages per second delivered (best of %d)" % ROUNDS)
    print(f"{'':<10}{'_halyard':>14}{'redis.asyncio':>16}{'vs redis':>10}")
    print(f"{'publish':<10}{halyard:>14,.0f}{network:>16,.0f}{halyard / network:>9.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
