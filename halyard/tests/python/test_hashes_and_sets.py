"""Hash and set methods."""

import pytest
from redis.exceptions import ResponseError


async def test_hset_pair_then_mapping_in_order(h):
    assert await h.hset("h", "f", "1", mapping={"g": "2", "f": "3"}) == 2
    assert await h.hgetall("h") == {b"f": b"3", b"g": b"2"}


@pytest.mark.parametrize(
    "arguments",
    [{"key": "f"}, {"value": "v"}, {"key": "f", "value": None}, {}],
    ids=["key_only", "value_only", "value_none", "name_only"],
)
async def test_hset_without_a_complete_pair_adds_nothing(h, arguments):
    assert await h.hset("h", **arguments) == 0
    assert await h.hgetall("h") == {}


async def test_hset_mapping_with_equal_bytes_fields(h):
    assert await h.hset("h", mapping={"a": "1", b"a": "2"}) == 1
    assert await h.hget("h", "a") == b"2"


async def test_hash_reads(h):
    await h.hset("h", mapping={"a": "1", "b": "2"})
    assert await h.hget("h", "a") == b"1"
    assert await h.hget("h", "missing") is None
    assert await h.hget("missing", "a") is None
    assert sorted(await h.hvals("h")) == [b"1", b"2"]
    assert await h.hvals("missing") == []
    assert await h.hexists("h", "b") is True
    assert await h.hexists("h", "c") is False
    assert await h.hgetall("missing") == {}


async def test_hdel_and_hincrby(h):
    await h.hset("h", mapping={"a": "1", "b": "2"})
    assert await h.hdel("h", "a", "missing") == 1
    assert await h.hdel("missing", "a") == 0
    assert await h.hincrby("h", "b") == 3
    assert await h.hincrby("h", "b", -10) == -7
    assert await h.hincrby("h", "new", 2**63 - 1) == 2**63 - 1


NOT_AN_INTEGER = "ERR hash value is not an integer"
OVERFLOW = "ERR increment or decrement would overflow"


def hincrby_by_method(h, amount):
    return h.hincrby("h", "f", amount)


def hincrby_by_script(h, amount):
    return h.eval("return redis.call('HINCRBY', KEYS[1], 'f', ARGV[1])", 1, "h", str(amount))


@pytest.mark.parametrize("call", [hincrby_by_method, hincrby_by_script], ids=["method", "script"])
@pytest.mark.parametrize(
    "stored, amount, text",
    [("abc", 3, NOT_AN_INTEGER), ("", 3, NOT_AN_INTEGER), ("+", 3, NOT_AN_INTEGER),
     (" 7", 3, NOT_AN_INTEGER), ("7.0", 3, NOT_AN_INTEGER),
     ("12345678901234567890", 3, NOT_AN_INTEGER), (str(2**63 - 1), 1, OVERFLOW),
     (str(-(2**63)), -1, OVERFLOW)],
    ids=["letters", "empty", "lone_plus", "leading_space", "decimal_point", "twenty_digits",
         "past_the_top", "past_the_bottom"],
)
async def test_hincrby_refuses_a_value_it_cannot_add_to(h, call, stored, amount, text):
    await h.hset("h", "f", stored)
    with pytest.raises(ResponseError) as raised:
        await call(h, amount)
    assert raised.value.args == (text,)
    assert await h.hget("h", "f") == stored.encode()


@pytest.mark.parametrize("call", [hincrby_by_method, hincrby_by_script], ids=["method", "script"])
@pytest.mark.parametrize("stored, amount, result", [("-12", 2, -10), ("+5", 0, 5)],
                         ids=["negative", "plus_sign"])
async def test_hincrby_reads_signed_decimals(h, call, stored, amount, result):
    await h.hset("h", "f", stored)
    assert await call(h, amount) == result
    assert await h.hget("h", "f") == str(result).encode()


async def test_set_methods(h):
    assert await h.sadd("s", "a", b"b", "a") == 2
    assert await h.sadd("s") == 0
    members = await h.smembers("s")
    assert type(members) is set
    assert members == {b"a", b"b"}
    assert await h.sismember("s", "a") is True
    assert await h.sismember("s", "z") is False
    assert await h.srem("s", "a", "z") == 1
    assert await h.smembers("missing") == set()
    assert await h.sismember("missing", "a") is False


@pytest.mark.parametrize(
    "call",
    [
        lambda h: h.hget("str", "f"),
        lambda h: h.hgetall("str"),
        lambda h: h.hset("str", "f", "v"),
        lambda h: h.hincrby("str", "f"),
        lambda h: h.hdel("str", "f"),
        lambda h: h.hvals("str"),
        lambda h: h.hexists("str", "f"),
        lambda h: h.sadd("str", "m"),
        lambda h: h.srem("str", "m"),
        lambda h: h.smembers("str"),
        lambda h: h.sismember("str", "m"),
        lambda h: h.get("set"),
    ],
    ids=["hget", "hgetall", "hset", "hincrby", "hdel", "hvals", "hexists", "sadd", "srem",
         "smembers", "sismember", "get"],
)
async def test_wrong_kind_raises_response_error(h, call):
    import redis.exceptions

    await h.set("str", "v")
    await h.sadd("set", "m")
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        call(h)
    assert str(caught.value) == "WRONGTYPE Operation against a key holding the wrong kind of value"
