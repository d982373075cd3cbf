"""Pipeline entries for keys, strings and hashes: the same outcome as the method of the same
name on a twin store, and the entries' own rules where they differ."""

from datetime import timedelta

import pytest

from pipeline_twin import case_ids, expect_own_rule, expect_same_as_method

SAME_AS_METHOD = [
    ("get", ("str",), {}, None),
    ("get", ("missing",), {}, None),
    ("get", ("h",), {}, None),
    ("get", (5,), {}, None),
    ("set", ("k", "v"), {}, ("get", ("k",))),
    ("set", ("str", "w"), {"nx": True}, ("get", ("str",))),
    ("set", ("new", "w"), {"xx": True}, ("get", ("new",))),
    ("set", ("k", b"v"), {"px": 1500, "ex": "not a duration"}, ("ttl", ("k",))),
    ("set", ("k", "v"), {"ex": timedelta(seconds=30)}, ("ttl", ("k",))),
    ("set", ("k", "v"), {"ex": None}, ("ttl", ("k",))),
    ("set", ("k", "v"), {"ex": -1}, ("get", ("k",))),
    ("set", ("k", "v"), {"ex": timedelta(seconds=-1)}, ("get", ("k",))),
    ("set", ("k", "v"), {"ex": 1.5}, ("get", ("k",))),
    ("set", ("k", [104, 105]), {}, ("get", ("k",))),
    ("set", ("k", None), {}, ("get", ("k",))),
    ("ttl", ("str",), {}, None),
    ("ttl", ("missing",), {}, None),
    ("keys", ("s*",), {}, None),
    ("keys", ("nothing*",), {}, None),
    ("mget", ("str", "h", "missing"), {}, None),
    ("mget", (), {}, None),
    ("mget", ("str", 1), {}, None),
    ("delete", ("str", "h", "missing"), {}, ("exists", ("str", "h"))),
    ("delete", (), {}, None),
    ("exists", ("str", "str", "missing"), {}, None),
    ("exists", (), {}, None),
    ("expire", ("str", 5), {}, ("ttl", ("str",))),
    ("expire", ("missing", 5), {}, None),
    ("expire", ("str", timedelta(seconds=1.9)), {}, ("ttl", ("str",))),
    ("expire", ("str", timedelta(seconds=-3)), {}, ("get", ("str",))),
    ("expire", ("str", -5), {}, ("ttl", ("str",))),
    ("expire", ("str", 1.5), {}, ("ttl", ("str",))),
    ("hset", ("h",), {"key": "f3", "value": "3"}, ("hgetall", ("h",))),
    ("hset", ("h",), {"key": "f1", "value": "x", "mapping": {"f1": "y", "f4": "4"}},
     ("hgetall", ("h",))),
    ("hset", ("h",), {"key": "f3"}, ("hgetall", ("h",))),
    ("hset", ("h",), {"mapping": {"f": 1}}, ("hgetall", ("h",))),
    ("hset", ("str",), {"key": "f", "value": "v"}, None),
    ("hget", ("h", "f1"), {}, None),
    ("hget", ("h", "nope"), {}, None),
    ("hget", ("l", "f1"), {}, None),
    ("hdel", ("h", "f1", "nope"), {}, ("hgetall", ("h",))),
    ("hdel", ("h",), {}, None),
    ("hvals", ("h",), {}, None),
    ("hvals", ("missing",), {}, None),
    ("hgetall", ("h",), {}, None),
    ("hgetall", ("s",), {}, None),
    ("hexists", ("h", "f2"), {}, None),
    ("hexists", ("h", "f9"), {}, None),
    ("hincrby", ("h", "f1"), {}, ("hget", ("h", "f1"))),
    ("hincrby", ("h", "f1"), {"amount": -11}, ("hget", ("h", "f1"))),
    ("hincrby", ("h", "new"), {"amount": 2**62}, ("hget", ("h", "new"))),
    ("hincrby", ("str", "f1"), {}, None),
]


@pytest.mark.parametrize("name, args, kwargs, then", SAME_AS_METHOD,
                         ids=case_ids(SAME_AS_METHOD))
async def test_same_outcome_as_the_method(name, args, kwargs, then):
    await expect_same_as_method(name, args, kwargs, then)


# The entries' own rules: options come only from the keyword dict, an option's type error has
# no argument prefix, `keys` has no default pattern, a non-dict mapping of `hset` is ignored,
# and `setex` exists only here.
OWN_RULES = [
    ("set", ("k", "v"), {"nx": None}, ("error", TypeError, "'None' is not an instance of 'bool'"),
     ("get", ("k",)), ("value", None)),
    ("set", ("k", "v"), {"xx": 1},
     ("error", TypeError, "'int' object is not an instance of 'bool'"), None, None),
    ("set", ("k",), {"value": "v"}, ("error", IndexError, "tuple index out of range"), None, None),
    ("setex", ("k", 10, "v"), {}, ("value", True), ("ttl", ("k",)), ("value", 9)),
    ("setex", ("k", timedelta(milliseconds=2500), b"v"), {}, ("value", True), ("get", ("k",)),
     ("value", b"v")),
    ("setex", ("k", -1, "v"), {}, ("error", TypeError, "expected int or timedelta for expiration"),
     ("get", ("k",)), ("value", None)),
    ("setex", ("k", 10), {}, ("error", IndexError, "tuple index out of range"), None, None),
    ("setex", ("k", 10, 3), {}, ("error", TypeError, "expected str or bytes"), None, None),
    ("keys", (), {"pattern": "*"}, ("error", IndexError, "tuple index out of range"), None, None),
    ("keys", (b"*",), {}, ("error", TypeError, "'bytes' object is not an instance of 'str'"),
     None, None),
    ("hset", ("h",), {"mapping": [("f9", "9")]}, ("value", 0), ("hget", ("h", "f9")),
     ("value", None)),
    ("hset", ("h",), {"mapping": "f9"}, ("value", 0), None, None),
    ("hincrby", ("h", "f1"), {"amount": None},
     ("error", TypeError, "'NoneType' object cannot be interpreted as an integer"),
     ("hget", ("h", "f1")), ("value", b"1")),
    ("hincrby", ("h", "f1"), {"amount": 2**63},
     ("error", OverflowError, "int too big to convert"), None, None),
    ("expire", ("str",), {"time": 5}, ("error", IndexError, "tuple index out of range"), None,
     None),
]


@pytest.mark.parametrize("name, args, kwargs, expected, then, after", OWN_RULES,
                         ids=case_ids(OWN_RULES))
async def test_the_entries_own_rules(name, args, kwargs, expected, then, after):
    await expect_own_rule(name, args, kwargs, expected, then, after)
