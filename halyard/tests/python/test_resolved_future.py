"""ResolvedFuture: awaiting hands back the value once; iterating by hand drains it."""

import pytest


async def test_second_await_gives_none(h):
    await h.set("k", "v")
    future = h.get("k")
    assert await future == b"v"
    assert await future is None


async def test_await_of_a_missing_key_gives_none_twice(h):
    future = h.get("missing")
    assert await future is None
    assert await future is None


async def test_first_next_raises_stop_iteration_with_the_value_in_value(h):
    await h.set("k", "v")
    future = h.get("k")
    with pytest.raises(StopIteration) as caught:
        next(future)
    assert caught.value.value == b"v"
    assert caught.value.args == ()
    with pytest.raises(StopIteration) as again:
        next(future)
    assert again.value.value is None


async def test_list_drains_the_object(h):
    await h.set("k", "v")
    future = h.get("k")
    assert list(future) == []
    assert await future is None


def test_await_and_iter_return_the_object_itself(h):
    future = h.get("k")
    assert future.__await__() is future
    assert iter(future) is future


async def test_values_of_every_kind_pass_through(h):
    await h.hset("h", mapping={"a": "1"})
    await h.sadd("s", "m")
    assert await h.hgetall("h") == {b"a": b"1"}
    assert await h.smembers("s") == {b"m"}
    assert await h.exists("h", "s", "nope") == 2
