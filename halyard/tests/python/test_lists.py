"""List methods: pushes, pops, ranges, lset, ltrim, lrem, linsert, lmove and rpoplpush."""

import pytest
import redis.exceptions

import _halyard

WRONGTYPE = "WRONGTYPE Operation against a key holding the wrong kind of value"


async def test_pushes_and_ranges(h):
    assert await h.lpush("l", "a", b"b", bytearray(b"c")) == 3
    assert await h.lrange("l", 0, -1) == [b"c", b"b", b"a"]
    assert await h.rpush("r", "a", "b", "c") == 3
    assert await h.lrange("r", -100, 100) == [b"a", b"b", b"c"]
    assert await h.lrange("r", 3, 1) == []
    assert await h.lrange("missing", 0, -1) == []
    assert await h.llen("r") == 3
    assert await h.llen("missing") == 0


@pytest.mark.parametrize("method", ["lpush", "rpush"])
async def test_push_without_values_is_refused(h, method):
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        getattr(h, method)("l")
    assert str(caught.value) == f"ERR wrong number of arguments for '{method}' command"
    assert await h.exists("l") == 0


async def test_pops_with_and_without_count(h):
    await h.rpush("l", "a", "b", "c", "d")
    assert await h.lpop("l", 0) == []
    assert await h.llen("l") == 4
    assert await h.lpop("l") == b"a"
    assert await h.lpop("l", None) == b"b"
    assert await h.rpop("l", 10) == [b"d", b"c"]
    assert await h.exists("l") == 0
    assert await h.lpop("l") is None
    assert await h.lpop("l", 0) is None
    assert await h.rpop("l", 3) is None


@pytest.mark.parametrize("method", ["lpop", "rpop"])
async def test_negative_pop_count_is_refused_before_the_store(h, method):
    await h.rpush("l", "a")
    with pytest.raises(ValueError) as caught:
        getattr(h, method)("l", -1)
    assert str(caught.value) == "count must be non-negative"
    assert await h.llen("l") == 1


async def test_index_set_trim(h):
    await h.rpush("l", "a", "b", "c")
    assert await h.lindex("l", -1) == b"c"
    assert await h.lindex("l", 3) is None
    assert await h.lset("l", -1, "z") is True
    assert await h.lrange("l", 0, -1) == [b"a", b"b", b"z"]
    assert await h.ltrim("l", 0, 1) is True
    assert await h.lrange("l", 0, -1) == [b"a", b"b"]
    assert await h.ltrim("l", 5, 10) is True
    assert await h.exists("l") == 0


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda h: h.lset("l", 3, "v"), "ERR index out of range"),
        (lambda h: h.lset("missing", 0, "v"), "ERR no such key"),
        (lambda h: h.lpush("s", "v"), WRONGTYPE),
        (lambda h: h.lpop("s", 0), WRONGTYPE),
        (lambda h: h.lmove("l", "s"), WRONGTYPE),
        (lambda h: h.linsert("l", "middle", "a", "v"),
         "ERR syntax error: expected BEFORE or AFTER, got middle"),
        (lambda h: h.lmove("l", "m", src="UP"),
         "ERR syntax error: expected LEFT or RIGHT, got UP"),
        (lambda h: h.lmove("l", "m", "left", b"sideways"),
         "ERR syntax error: expected LEFT or RIGHT, got sideways"),
    ],
    ids=["lset_range", "lset_missing", "lpush_string", "lpop_string", "lmove_to_string",
         "linsert_word", "lmove_src_word", "lmove_dest_bytes_word"],
)
async def test_store_errors_are_raised_at_the_call(h, call, text):
    await h.rpush("l", "a")
    await h.set("s", "text")
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        call(h)
    assert str(caught.value) == text
    assert await h.lrange("l", 0, -1) == [b"a"]
    assert await h.get("s") == b"text"


async def test_lrem(h):
    await h.rpush("l", "a", "x", "b", "x", "c", "x")
    assert await h.lrem("l", -2, "x") == 2
    assert await h.lrange("l", 0, -1) == [b"a", b"x", b"b", b"c"]
    assert await h.lrem("l", 0, b"x") == 1
    assert await h.lrem("missing", 0, "x") == 0


async def test_linsert_words_in_any_case_and_as_bytes(h):
    await h.rpush("l", "p", "p")
    assert await h.linsert("l", b"after", "p", "v") == 3
    assert await h.linsert("l", "BeFoRe", "p", "w") == 4
    assert await h.lrange("l", 0, -1) == [b"w", b"p", b"v", b"p"]
    assert await h.linsert("l", "before", "zz", "v") == -1
    assert await h.linsert("missing", "before", "p", "v") == 0


async def test_lmove_defaults_words_and_rpoplpush(h):
    await h.rpush("a", "1", "2", "3")
    assert await h.lmove("a", "b") == b"1"
    assert await h.lmove("a", "b", "right", "left") == b"3"
    assert await h.lmove("a", "b", src=b"right", dest=None) == b"2"
    assert await h.lrange("b", 0, -1) == [b"3", b"1", b"2"]
    assert await h.exists("a") == 0
    assert await h.lmove("a", "b") is None
    assert await h.rpoplpush("b", "c") == b"2"
    assert await h.rpoplpush("b", "c") == b"1"
    assert await h.lrange("c", 0, -1) == [b"1", b"2"]


INT_TEXT = "object cannot be interpreted as an integer"


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda h: h.lrange("l", "0", -1), f"argument 'start': 'str' {INT_TEXT}"),
        (lambda h: h.lindex("l", None), f"argument 'index': 'NoneType' {INT_TEXT}"),
        (lambda h: h.lpop("l", "1"), f"argument 'count': 'str' {INT_TEXT}"),
        (lambda h: h.lrem("l", 1.0, "x"), f"argument 'count': 'float' {INT_TEXT}"),
        (lambda h: h.lpush(1, "v"), "expected str or bytes"),
        (lambda h: h.lpush("l", "v", 2), "expected str or bytes"),
        (lambda h: h.linsert("l", 5, "a", "v"), "expected str or bytes"),
        (lambda h: h.lmove("l", "m", src=3), "expected str or bytes"),
    ],
    ids=["start_str", "index_none", "count_str", "lrem_float", "name_int", "value_int",
         "where_int", "src_int"],
)
async def test_conversion_failures(h, call, text):
    await h.rpush("l", "a")
    with pytest.raises(TypeError) as caught:
        call(h)
    assert str(caught.value) == text
    assert await h.lrange("l", 0, -1) == [b"a"]


async def test_index_beyond_64_bits_raises_overflow(h):
    with pytest.raises(OverflowError):
        h.lindex("l", 2**63)


async def test_word_is_read_after_the_byte_arguments(h):
    with pytest.raises(TypeError) as caught:
        h.linsert("l", "sideways", 1, "v")
    assert str(caught.value) == "expected str or bytes"


def test_signatures():
    assert _halyard.Halyard.lmove.__text_signature__ == (
        "($self, first_list, second_list, src=None, dest=None)"
    )
    assert _halyard.Halyard.lpop.__text_signature__ == "($self, name, count=None)"
    assert _halyard.Halyard.rpoplpush.__text_signature__ == "($self, src, dst)"
