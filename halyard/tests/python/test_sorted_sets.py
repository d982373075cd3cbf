"""Sorted-set methods: zadd, zrem, zrange, zrangebyscore, zrangestore, zremrangebyscore, zcard,
zscore, zcount."""

import inspect
import math

import pytest

WRONGTYPE = "WRONGTYPE Operation against a key holding the wrong kind of value"
BAD_BOUND = "min/max must be a float or '-inf'/'+inf'"


async def test_zadd_counts_added_then_changed_with_ch(h):
    assert await h.zadd("k", {"a": 1, "b": 2}) == 2
    assert await h.zadd("k", {"a": 1, "b": 3}) == 0
    assert await h.zadd("k", {"a": 1, "b": 4}, ch=True) == 1
    assert await h.zrange("k", 0, -1, withscores=True) == [(b"a", 1.0), (b"b", 4.0)]


async def test_zadd_str_and_bytes_of_one_member_store_it_once_with_the_later_score(h):
    assert await h.zadd("k", {"m": 1, b"m": 2}) == 1
    assert await h.zscore("k", "m") == 2.0


async def test_zadd_scores_of_every_float_conversion(h):
    class Scored:
        def __float__(self):
            return 2.5

    assert await h.zadd("k", {"int": 1, "float": 1.5, "object": Scored(), "inf": math.inf}) == 4
    assert await h.zrange("k", 0, -1, withscores=True) == [
        (b"int", 1.0), (b"float", 1.5), (b"object", 2.5), (b"inf", math.inf)]


async def test_zadd_with_a_str_score_raises_the_float_conversion_error_and_stores_nothing(h):
    with pytest.raises(TypeError) as caught:
        h.zadd("k", {"a": 1, "b": "x"})
    assert str(caught.value) == "must be real number, not str"
    assert await h.exists("k") == 0


async def test_zadd_with_a_bad_member_stores_nothing(h):
    with pytest.raises(TypeError) as caught:
        h.zadd("k", {"a": 1, 5: 2})
    assert str(caught.value) == "expected str or bytes"
    assert await h.exists("k") == 0


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda h: h.zadd("k", [("a", 1)]),
         "argument 'mapping': 'list' object is not an instance of 'dict'"),
        (lambda h: h.zadd("k", {"a": 1}, nx=None),
         "argument 'nx': 'None' is not an instance of 'bool'"),
        (lambda h: h.zadd("k", {"a": 1}, nx=1),
         "argument 'nx': 'int' object is not an instance of 'bool'"),
        (lambda h: h.zadd("k", {"a": 1}, ch=0),
         "argument 'ch': 'int' object is not an instance of 'bool'"),
        (lambda h: h.zrange("k", 0, -1, withscores=None),
         "argument 'withscores': 'None' is not an instance of 'bool'"),
        (lambda h: h.zrangebyscore("k", 0, 1, withscores=1),
         "argument 'withscores': 'int' object is not an instance of 'bool'"),
        (lambda h: h.zscore(1, "a"), "expected str or bytes"),
        (lambda h: h.zrem("k", "a", None), "expected str or bytes"),
        (lambda h: h.zrangestore("d", 1, 0, 1), "expected str or bytes"),
    ],
    ids=["mapping_list", "flag_none", "flag_int", "ch_int", "withscores_none",
         "withscores_int", "zscore_name", "zrem_member", "zrangestore_source"],
)
async def test_argument_type_errors(h, call, text):
    await h.zadd("k", {"a": 1})
    with pytest.raises(TypeError) as caught:
        call(h)
    assert str(caught.value) == text
    assert await h.zrange("k", 0, -1, withscores=True) == [(b"a", 1.0)]


async def test_zrange_ranks_are_signed_64_bit_ints(h):
    with pytest.raises(TypeError) as caught:
        h.zrange("k", "0", -1)
    assert str(caught.value).startswith("argument 'start': ")
    with pytest.raises(OverflowError):
        h.zrange("k", 0, 2**63)
    await h.zadd("k", {"a": 1})
    assert await h.zrange("k", -(2**63), 2**63 - 1) == [b"a"]


@pytest.mark.parametrize(
    "flags, scores",
    [
        ({}, {"a": 1.0, "b": 2.0, "new": 9.0}),
        ({"nx": True}, {"a": 5.0, "b": 5.0, "new": 9.0}),
        ({"xx": True}, {"a": 1.0, "b": 2.0, "new": None}),
        ({"gt": True}, {"a": 5.0, "b": 5.0, "new": 9.0}),
        ({"lt": True}, {"a": 1.0, "b": 2.0, "new": 9.0}),
        ({"nx": True, "xx": True}, {"a": 5.0, "b": 5.0, "new": None}),
    ],
    ids=["plain", "nx", "xx", "gt", "lt", "nx_xx"],
)
async def test_zadd_flags(h, flags, scores):
    await h.zadd("k", {"a": 5, "b": 5})
    await h.zadd("k", {"a": 1, "b": 2, "new": 9}, **flags)
    assert {member: await h.zscore("k", member) for member in scores} == scores


async def test_zadd_of_nan_updates_through_gt_and_sorts_last(h):
    await h.zadd("k", {"a": 1, "b": 2})
    assert await h.zadd("k", {"a": math.nan}, gt=True, ch=True) == 1
    assert await h.zrange("k", 0, -1) == [b"b", b"a"]
    assert math.isnan(await h.zscore("k", "a"))


async def test_zadd_without_members_leaves_an_empty_sorted_set(h):
    assert await h.zadd("k", {}) == 0
    assert await h.zadd("x", {"a": 1}, xx=True) == 0
    assert await h.exists("k", "x") == 2
    assert await h.zcard("k") == 0
    assert await h.zrange("x", 0, -1) == []


async def test_zrange_by_rank(h):
    await h.zadd("k", {"a": 1, "ab": 1, "b": 1, "c": 0})
    assert await h.zrange("k", 0, -1) == [b"c", b"a", b"ab", b"b"]
    assert await h.zrange("k", -2, -1) == [b"ab", b"b"]
    assert await h.zrange(name="k", start=5, end=10) == []
    assert await h.zrange("missing", 0, -1, withscores=True) == []


async def test_score_ranges_take_numbers_and_texts(h):
    await h.zadd("k", {"lo": -math.inf, "a": 1, "b": 2, "c": 3, "nan": math.nan})
    assert await h.zrangebyscore("k", "-inf", "+inf") == [b"lo", b"a", b"b", b"c"]
    assert await h.zrangebyscore("k", 1, "2", withscores=True) == [(b"a", 1.0), (b"b", 2.0)]
    assert await h.zrangebyscore("k", 2, 1) == []
    assert await h.zcount("k", "-inf", "inf") == 4
    assert await h.zcount("k", 1, "nan") == 0
    assert await h.zcount("missing", 0, 1) == 0


@pytest.mark.parametrize("bound", ["(1", b"1", None, " 1", ""],
                         ids=["exclusive", "bytes", "none", "blank", "empty"])
@pytest.mark.parametrize(
    "call",
    [
        lambda h, bound: h.zrangebyscore("k", bound, 5),
        lambda h, bound: h.zcount("k", 0, bound),
        lambda h, bound: h.zremrangebyscore("k", bound, 5),
        lambda h, bound: h.zrangestore("d", "k", 0, bound),
    ],
    ids=["zrangebyscore", "zcount", "zremrangebyscore", "zrangestore"],
)
async def test_unreadable_score_bound_raises_value_error(h, call, bound):
    await h.zadd("k", {"a": 1})
    with pytest.raises(ValueError) as caught:
        call(h, bound)
    assert str(caught.value) == BAD_BOUND
    assert await h.zcard("k") == 1
    assert await h.exists("d") == 0


async def test_zrangestore_stores_the_score_range_or_removes_the_destination(h):
    await h.zadd("s", {"a": 0, "b": 1, "c": 2, "d": 3})
    await h.set("d", "x", ex=100)
    assert await h.zrangestore("d", "s", 1, 2) == 2
    assert await h.zrange("d", 0, -1, withscores=True) == [(b"b", 1.0), (b"c", 2.0)]
    assert await h.ttl("d") == -1
    assert await h.zrangestore("d", "s", 10, 20) == 0
    assert await h.exists("d") == 0


async def test_zrem_and_zremrangebyscore_keep_the_emptied_key(h):
    await h.zadd("k", {"a": 1, "b": 2, "c": 3})
    assert await h.zrem("k") == 0
    assert await h.zrem("missing") == 0
    assert await h.zrem("k", "a", b"a", "zz") == 1
    assert await h.zremrangebyscore("k", "-inf", "+inf") == 2
    assert await h.zcard("k") == 0
    assert await h.exists("k") == 1


async def test_zscore_and_zcard_of_missing(h):
    await h.zadd("k", {"a": 1})
    assert await h.zscore("k", "zz") is None
    assert await h.zscore("missing", "a") is None
    assert await h.zcard("missing") == 0
    assert type(await h.zscore("k", "a")) is float


@pytest.mark.parametrize(
    "call",
    [
        lambda h: h.zadd("str", {"a": 1}),
        lambda h: h.zrem("str", "a"),
        lambda h: h.zrange("str", 0, -1),
        lambda h: h.zrangebyscore("str", 0, 1),
        lambda h: h.zrangestore("d", "str", 0, 1),
        lambda h: h.zremrangebyscore("str", 0, 1),
        lambda h: h.zcard("str"),
        lambda h: h.zscore("str", "a"),
        lambda h: h.zcount("str", 0, 1),
    ],
    ids=["zadd", "zrem", "zrange", "zrangebyscore", "zrangestore", "zremrangebyscore", "zcard",
         "zscore", "zcount"],
)
async def test_wrong_kind_raises_response_error_and_changes_nothing(h, call):
    import redis.exceptions

    await h.set("str", "v")
    await h.set("d", "kept")
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        call(h)
    assert str(caught.value) == WRONGTYPE
    assert await h.get("str") == b"v"
    assert await h.get("d") == b"kept"


@pytest.mark.parametrize(
    "method, parameters",
    [
        ("zadd", "(name, mapping, nx=False, xx=False, gt=False, lt=False, ch=False)"),
        ("zrem", "(name, *values)"),
        ("zrange", "(name, start, end, withscores=False)"),
        ("zrangebyscore", "(name, min, max, withscores=False)"),
        ("zrangestore", "(dest, name, start, end)"),
        ("zremrangebyscore", "(name, min, max)"),
        ("zcard", "(name)"),
        ("zscore", "(name, value)"),
        ("zcount", "(name, min, max)"),
    ],
)
def test_text_signatures(h, method, parameters):
    assert str(inspect.signature(getattr(h, method))) == parameters
    assert getattr(h, method).__doc__.startswith(
        method.upper() + " command matching redis.asyncio.Redis." + method + "() signature.")


async def test_zadd_whose_score_conversion_changes_the_mapping_is_a_runtime_error(h):
    class Emptying:
        def __init__(self, mapping):
            self.mapping = mapping

        def __float__(self):
            self.mapping.clear()
            return 1.0

    mapping = {}
    mapping["a"] = Emptying(mapping)
    mapping["b"] = 2
    with pytest.raises(RuntimeError) as caught:
        h.zadd("k", mapping)
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == "dictionary changed size during iteration"
    assert await h.exists("k") == 0
