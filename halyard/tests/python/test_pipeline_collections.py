"""Pipeline entries for sets, sorted sets and lists: the same outcome as the method of the same
name on a twin store, and the entries' own rules where they differ."""

import pytest

from pipeline_twin import case_ids, expect_own_rule, expect_same_as_method

SAME_AS_METHOD = [
    ("sadd", ("s", "c", "d", "d"), {}, ("smembers", ("s",))),
    ("sadd", ("s",), {}, None),
    ("sadd", ("str", "a"), {}, None),
    ("sadd", ("s", 1), {}, ("smembers", ("s",))),
    ("srem", ("s", "a", "x"), {}, ("smembers", ("s",))),
    ("smembers", ("s",), {}, None),
    ("smembers", ("missing",), {}, None),
    ("sismember", ("s", "b"), {}, None),
    ("sismember", ("s", "x"), {}, None),
    ("zadd", ("z", {"a": 5, "d": 0.5}), {}, ("zrange", ("z", 0, -1, True))),
    ("zadd", ("z", {"a": 5, "d": 0.5}), {"ch": True}, None),
    ("zadd", ("z", {"a": 0, "e": 1}), {"xx": True, "gt": True}, ("zrange", ("z", 0, -1, True))),
    ("zadd", ("z", {}), {}, None),
    ("zadd", ("z", {"a": "x"}), {}, None),
    ("zadd", ("z", {"m": 1, b"m": 2}), {}, ("zscore", ("z", "m"))),
    ("zrem", ("z", "a", "x"), {}, ("zcard", ("z",))),
    ("zrange", ("z", 0, -1), {}, None),
    ("zrange", ("z", 1, 1), {"withscores": True}, None),
    ("zrangebyscore", ("z", "-inf", "+inf"), {"withscores": True}, None),
    ("zrangebyscore", ("z", 2, "3"), {}, None),
    ("zrangebyscore", ("z", "(1", 3), {}, None),
    ("zrangestore", ("dest", "z", 2, "inf"), {}, ("zrange", ("dest", 0, -1, True))),
    ("zrangestore", ("dest", "str", 0, 1), {}, None),
    ("zremrangebyscore", ("z", "-inf", 2), {}, ("zrange", ("z", 0, -1))),
    ("zremrangebyscore", ("z", None, 2), {}, None),
    ("zcard", ("z",), {}, None),
    ("zcard", ("missing",), {}, None),
    ("zscore", ("z", "b"), {}, None),
    ("zscore", ("z", "nope"), {}, None),
    ("zcount", ("z", 1, 2), {}, None),
    ("zcount", ("l", 1, 2), {}, None),
    ("lpush", ("l", "x", "y"), {}, ("lrange", ("l", 0, -1))),
    ("lpush", ("l",), {}, None),
    ("rpush", ("new", "x"), {}, ("lrange", ("new", 0, -1))),
    ("rpush", ("h", "x"), {}, None),
    ("lpop", ("l",), {}, ("lrange", ("l", 0, -1))),
    ("lpop", ("l",), {"count": 2}, ("lrange", ("l", 0, -1))),
    ("lpop", ("l",), {"count": 0}, ("lrange", ("l", 0, -1))),
    ("lpop", ("l",), {"count": 9}, ("exists", ("l",))),
    ("lpop", ("missing",), {"count": 5}, None),
    ("lpop", ("l",), {"count": None}, None),
    ("lpop", ("l",), {"count": -1}, ("llen", ("l",))),
    ("rpop", ("l",), {}, None),
    ("rpop", ("l",), {"count": 3}, None),
    ("lrange", ("l", 1, -2), {}, None),
    ("llen", ("l",), {}, None),
    ("llen", ("z",), {}, None),
    ("lindex", ("l", -1), {}, None),
    ("lindex", ("l", 10), {}, None),
    ("linsert", ("l", "before", "b", "x"), {}, ("lrange", ("l", 0, -1))),
    ("linsert", ("l", b"AFTER", "b", "x"), {}, ("lrange", ("l", 0, -1))),
    ("linsert", ("l", "middle", "b", "x"), {}, None),
    ("linsert", ("l", "before", "nope", "x"), {}, None),
    ("linsert", ("missing", "before", "b", "x"), {}, None),
    ("lrem", ("l", 0, "b"), {}, ("lrange", ("l", 0, -1))),
    ("lrem", ("l", -1, "b"), {}, ("lrange", ("l", 0, -1))),
    ("lset", ("l", 1, "x"), {}, ("lrange", ("l", 0, -1))),
    ("lset", ("l", 9, "x"), {}, None),
    ("lset", ("missing", 0, "x"), {}, None),
    ("ltrim", ("l", 1, 2), {}, ("lrange", ("l", 0, -1))),
    ("ltrim", ("l", 5, 9), {}, ("exists", ("l",))),
    ("lmove", ("l", "l2"), {}, ("lrange", ("l2", 0, -1))),
    ("lmove", ("l", "l2"), {"src": "right", "dest": "left"}, ("lrange", ("l2", 0, -1))),
    ("lmove", ("l", "l2"), {"src": b"right"}, ("lrange", ("l2", 0, -1))),
    ("lmove", ("l", "l2"), {"src": None}, ("lrange", ("l2", 0, -1))),
    ("lmove", ("l", "l2"), {"src": "UP"}, ("lrange", ("l", 0, -1))),
    ("lmove", ("l", "l2"), {"dest": 5}, None),
    ("lmove", ("missing", "l2"), {}, None),
    ("lmove", ("l", "str"), {}, ("lrange", ("l", 0, -1))),
    ("rpoplpush", ("l", "l"), {}, ("lrange", ("l", 0, -1))),
    ("rpoplpush", ("l", "l2"), {}, ("lrange", ("l2", 0, -1))),
]


@pytest.mark.parametrize("name, args, kwargs, then", SAME_AS_METHOD,
                         ids=case_ids(SAME_AS_METHOD))
async def test_same_outcome_as_the_method(name, args, kwargs, then):
    await expect_same_as_method(name, args, kwargs, then)


# The entries' own rules: options only from the keyword dict, no argument prefix on the type
# errors of options and numbers, and a zadd mapping that is not a dict refused with the dict
# downcast text.
OWN_RULES = [
    ("zadd", ("z", [("a", 1)]), {},
     ("error", TypeError, "'list' object cannot be converted to 'PyDict'")),
    ("zadd", (5, [("a", 1)]), {},
     ("error", TypeError, "'list' object cannot be converted to 'PyDict'")),
    ("zadd", ("z", {"a": 1}), {"nx": 1},
     ("error", TypeError, "'int' object is not an instance of 'bool'")),
    ("zadd", ("z",), {"mapping": {"a": 1}}, ("error", IndexError, "tuple index out of range")),
    ("zrange", ("z", 0, -1), {"withscores": None},
     ("error", TypeError, "'None' is not an instance of 'bool'")),
    ("zrange", ("z", "0", -1), {},
     ("error", TypeError, "'str' object cannot be interpreted as an integer")),
    ("zrangebyscore", ("z", 0, 5), {"withscores": "yes"},
     ("error", TypeError, "'str' object is not an instance of 'bool'")),
    ("lpop", ("l",), {"count": "2"},
     ("error", TypeError, "'str' object cannot be interpreted as an integer")),
    ("lrange", ("l", 0), {}, ("error", IndexError, "tuple index out of range")),
    ("lrange", ("l", 0, 1.5), {},
     ("error", TypeError, "'float' object cannot be interpreted as an integer")),
    ("linsert", ("l", 7), {}, ("error", TypeError, "expected str or bytes")),
    ("linsert", ("l", "before", "b"), {}, ("error", IndexError, "tuple index out of range")),
    ("lmove", ("l",), {}, ("error", IndexError, "tuple index out of range")),
    ("lmove", ("l", 5), {"src": "UP"},
     ("error", TypeError, "expected str or bytes")),
]


@pytest.mark.parametrize("name, args, kwargs, expected", OWN_RULES,
                         ids=case_ids(OWN_RULES))
async def test_the_entries_own_rules(name, args, kwargs, expected):
    await expect_own_rule(name, args, kwargs, expected)
