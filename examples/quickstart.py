"""A short tour of _halyard: an in-process store with an awaitable, redis-like interface.

Run it with `make run`, which builds the module and sets PYTHONPATH to the build folder.
"""

import asyncio
import os
import queue
import tempfile
from datetime import timedelta

import _halyard

try:
    from redis.exceptions import ResponseError
except ImportError:  # without the redis package, store errors arrive as plain Exception
    ResponseError = Exception


async def strings(h):
    print("-- strings with expiry")
    print("set greeting        ->", await h.set("greeting", "hello"))
    print("get greeting        ->", await h.get("greeting"))
    print("set session px=300  ->", await h.set("session", "token-1", px=300))
    print("set nx on a key     ->", await h.set("greeting", "ignored", nx=True))
    print("ttl session         ->", await h.ttl("session"), "s (whole seconds left)")
    await h.set("cache", "warm", ex=timedelta(seconds=30))
    print("ttl cache           ->", await h.ttl("cache"))
    await asyncio.sleep(0.4)
    print("get session later   ->", await h.get("session"), "(expired)")
    print("mget                ->", await h.mget("greeting", "session", "cache"))


async def hashes(h):
    print("-- hashes")
    print("hset user:1         ->", await h.hset("user:1", "name", "Ada", mapping={"lang": "en"}))
    print("hget user:1 name    ->", await h.hget("user:1", "name"))
    print("hincrby visits      ->", await h.hincrby("user:1", "visits", 3))
    print("hgetall user:1      ->", dict(sorted((await h.hgetall("user:1")).items())))


async def sets(h):
    print("-- sets")
    print("sadd tags           ->", await h.sadd("tags", "fast", "local", "fast"))
    print("smembers tags       ->", sorted(await h.smembers("tags")))
    print("sismember local     ->", await h.sismember("tags", "local"))


async def lists(h):
    print("-- lists")
    print("rpush jobs          ->", await h.rpush("jobs", "a", "b", "c"))
    print("lpop jobs           ->", await h.lpop("jobs"))
    print("lmove jobs -> done  ->", await h.lmove("jobs", "done", "LEFT", "RIGHT"))
    print("lrange jobs         ->", await h.lrange("jobs", 0, -1))


async def sorted_sets(h):
    print("-- sorted sets")
    print("zadd board          ->", await h.zadd("board", {"ada": 31, "bob": 12, "cy": 25}))
    print("zrange by rank      ->", await h.zrange("board", 0, -1, withscores=True))
    print("zrangebyscore 20..  ->", await h.zrangebyscore("board", 20, "+inf"))


async def streams(h):
    print("-- streams with a consumer group")
    await h.xgroup_create("orders", "billing", id="0", mkstream=True)
    first = await h.xadd("orders", {"item": "book"})
    await h.xadd("orders", {"item": "pen"})
    print("xreadgroup billing  ->", await h.xreadgroup("billing", "worker-1", {"orders": ">"}))
    print("xack the first      ->", await h.xack("orders", "billing", first))
    print("xpending            ->", await h.xpending("orders", "billing"))


async def blocking_pop(h):
    print("-- a blocking pop")
    waiting = h.blpop("inbox", timeout=5)  # waits on a background task
    await asyncio.sleep(0.01)
    await h.rpush("inbox", "wake up")
    print("blpop inbox         ->", await waiting)


async def pubsub(h):
    print("-- publish and subscribe")
    subscriber = h._new_subscriber()
    await h.subscribe_channels(subscriber, [b"news"])
    delivered = queue.Queue()  # fed from the listener's thread
    await h._subscribe_listener(subscriber, delivered)
    print("publish news        ->", await h.publish("news", "hello"), "subscriber")
    print("delivered           ->", await asyncio.to_thread(delivered.get, timeout=5))
    await h._stop_subscriber_listener(subscriber)


async def scripts(h):
    print("-- scripts")
    script = "return redis.call('HINCRBY', KEYS[1], 'hits', ARGV[1])"
    print("eval hincrby        ->", await h.eval(script, 1, "counter", "5"))
    sha = await h.script_load(script)
    print("evalsha hincrby     ->", await h.evalsha(sha, 1, "counter", "2"))


async def save_and_reload(h):
    print("-- save and reload")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "store.dat")
        print("save                ->", await h.save(path))
        reloaded = _halyard.Halyard(path)  # loads the file; would also save to it at exit
        print("reloaded lrange     ->", await reloaded.lrange("done", 0, -1))


async def errors(h):
    print("-- errors")
    try:
        await h.hget("tags", "field")
    except ResponseError as error:
        print("hget on a set       ->", type(error).__name__ + ":", error)
    try:
        h.set("k", "v", nx=1)
    except TypeError as error:
        print("set with nx=1       -> TypeError:", error)


async def atomic_script(h):
    print("-- an atomic script: take a ticket while any are left")
    take = ("local left = tonumber(redis.call('GET', KEYS[1]) or '0') "
            "if left <= 0 then return false end "
            "redis.call('SET', KEYS[1], left - 1) "
            "return left - 1")
    await h.set("tickets", "2")
    sha = await h.script_load(take)
    for _ in range(3):
        left = await h.evalsha(sha, 1, "tickets")
        print("evalsha take        ->", "none to take" if left is None else f"{left} left")


async def pipeline(h):
    print("-- a batch in one call")
    results = await h.execute_pipeline([
        ("set", ("counter:a", "1"), {}),
        ("hincrby", ("stats", "runs"), {"amount": 2}),
        ("rpush", ("jobs", "j1", "j2"), {}),
        ("lpop", ("jobs",), {"count": 5}),
        ("get", ("tags",), {}),  # a set: this entry fails, the batch goes on
        ("mget", ("counter:a", "missing"), {}),
    ])
    for result in results:
        shown = f"{type(result).__name__}: {result}" if isinstance(result, Exception) else result
        print("  ", shown)


async def main():
    h = _halyard.Halyard()
    await strings(h)
    await hashes(h)
    await sets(h)
    await lists(h)
    await sorted_sets(h)
    await streams(h)
    await blocking_pop(h)
    await pubsub(h)
    await scripts(h)
    await save_and_reload(h)
    await errors(h)
    await atomic_script(h)
    await pipeline(h)
    print("keys                ->", sorted(await h.keys()))


if __name__ == "__main__":
    asyncio.run(main())
