"""Blocking stream reads: xread and xreadgroup with block."""

import asyncio
import time

import pytest
from redis.exceptions import ResponseError


async def add_soon(h, key, delay=0.05):
    await asyncio.sleep(delay)
    return await h.xadd(key, {"f": "v"})


# The waits for an append below have a minute's deadline: it only ends a wait that the append
# never wakes, and never comes first because other programs keep the processors busy.
HANG_MS = 60_000


async def test_xread_waits_for_an_append_after_dollar(h):
    await h.xadd("s", {"f": "old"}, id="1-0")
    future = h.xread({"s": "$"}, block=HANG_MS)
    added = await add_soon(h, "s")
    assert await future == [[b"s", [(added, {b"f": b"v"})]]]


async def test_xread_gives_entries_already_there_at_once(h):
    await h.xadd("s", {"f": "v"}, id="1-0")
    assert await h.xread({"s": "0"}, block=0) == [[b"s", [(b"1-0", {b"f": b"v"})]]]


async def test_xread_deadline_gives_none(h):
    started = time.monotonic()
    assert await h.xread({"s": "$"}, block=100) is None
    assert time.monotonic() - started >= 0.09


@pytest.mark.parametrize("block", [0, 50, 3_600_000], ids=["no-deadline", "short", "an-hour"])
async def test_xread_count_zero_ends_at_once_with_none(h, block):
    await h.xadd("s", {"f": "v"}, id="1-0")
    future = h.xread({"s": "0"}, count=0, block=block)
    assert isinstance(future, asyncio.Future)
    assert await asyncio.wait_for(future, 5) is None


async def test_xread_count_zero_still_reports_a_key_of_another_kind(h):
    await h.set("str", "x")
    with pytest.raises(ResponseError) as raised:
        await asyncio.wait_for(h.xread({"str": "0"}, count=0, block=0), 5)
    assert str(raised.value) == "WRONGTYPE Operation against a key holding the wrong kind of value"


async def test_xread_without_deadline_ends_at_shutdown(h):
    future = h.xread({"s": "$"}, block=0)
    await asyncio.sleep(0.05)
    await h._aclose()
    assert await asyncio.wait_for(future, 5) is None


async def test_xread_store_error_is_raised_by_awaiting(h):
    await h.set("str", "x")
    future = h.xread({"str": "0"}, block=10)
    with pytest.raises(ResponseError) as raised:
        await future
    assert str(raised.value) == "WRONGTYPE Operation against a key holding the wrong kind of value"


async def test_xreadgroup_block_zero_tries_once(h):
    await h.xgroup_create("s", "g", mkstream=True)
    assert await h.xreadgroup("g", "c", {"s": ">"}, block=0) == []


async def test_xreadgroup_deadline_gives_an_empty_list(h):
    await h.xgroup_create("s", "g", mkstream=True)
    started = time.monotonic()
    assert await h.xreadgroup("g", "c", {"s": ">"}, block=100) == []
    assert time.monotonic() - started >= 0.09


async def test_xreadgroup_waits_for_an_append(h):
    await h.xgroup_create("s", "g", mkstream=True)
    future = h.xreadgroup("g", "c", {"s": ">"}, block=HANG_MS)
    added = await add_soon(h, "s")
    assert await future == [[b"s", [(added, {b"f": b"v"})]]]
    assert (await h.xpending("s", "g"))["pending"] == 1


async def test_xreadgroup_missing_group_is_raised_by_awaiting(h):
    future = h.xreadgroup("g", "c", {"s": ">"}, block=10)
    with pytest.raises(ResponseError) as raised:
        await future
    assert str(raised.value) == "NOGROUP No such key 's' or consumer group 'g' in XREADGROUP"


async def test_xreadgroup_shutdown_gives_an_empty_list(h):
    await h.xgroup_create("s", "g", mkstream=True)
    future = h.xreadgroup("g", "c", {"s": ">"}, block=60000)
    await asyncio.sleep(0.05)
    await h._aclose()
    assert await asyncio.wait_for(future, 5) == []


def test_blocking_read_needs_a_running_loop(h):
    with pytest.raises(RuntimeError):
        h.xread({"s": "$"}, block=10)


async def test_a_cancelled_group_read_delivers_nothing(h):
    await h.xgroup_create("s", "g", mkstream=True)
    future = h.xreadgroup("g", "c", {"s": ">"}, block=60000)
    future.cancel()
    with pytest.raises(asyncio.CancelledError):
        await future
    await asyncio.sleep(0.05)
    await h.xadd("s", {"f": "v"})
    await asyncio.sleep(0.05)
    assert (await h.xpending("s", "g"))["pending"] == 0


async def blocked_xread(h):
    return h.xread({"s": "$"}, block=10000)


async def blocked_xreadgroup(h):
    await h.xgroup_create("s", "g", mkstream=True)
    return h.xreadgroup("g", "c", {"s": ">"}, block=10000)


@pytest.mark.parametrize(
    "start_wait", [blocked_xread, blocked_xreadgroup], ids=["xread", "xreadgroup"]
)
async def test_a_script_append_wakes_the_wait_after_the_run(h, start_wait):
    future = await start_wait(h)
    await asyncio.sleep(0.05)
    script = "local id = redis.call('XADD', KEYS[1], '*', 'f', ARGV[1]) return id"
    added = await h.eval(script, 1, "s", "v")
    assert await asyncio.wait_for(future, 5) == [[b"s", [(added, {b"f": b"v"})]]]
