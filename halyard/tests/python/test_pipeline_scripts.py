"""Pipeline entries for scripts and publish: the same outcome as the method of the same name on
a twin store, and the entries' own rules where they differ."""

import hashlib

import pytest
from redis.exceptions import NoScriptError, ResponseError

from pipeline_twin import case_ids, expect_own_rule, expect_same_as_method

SCRIPT = "return {KEYS[1], ARGV[1], #KEYS, #ARGV}"
SHA = hashlib.sha1(SCRIPT.encode()).hexdigest()


async def with_script(h):
    await h.set("k", "v")
    await h.script_load(SCRIPT)


SAME_AS_METHOD = [
    ("eval", ("return redis.call('GET', KEYS[1])", 1, "k"), {}, None),
    ("eval", (SCRIPT, 5, "a", "b"), {}, None),
    ("eval", (SCRIPT, 0, "a", b"b"), {}, None),
    ("eval", ("return {1, 'a', {false}}", 0), {}, None),
    ("eval", ("return {ok = 'OK'}", 0), {}, None),
    ("eval", ("return {err = 'ERR mine'}", 0), {}, None),
    ("eval", ("return {1, {err = 'ERR deep'}}", 0), {}, None),
    ("eval", ("error('boom')", 0), {}, None),
    ("eval", ("return redis.call('SET', KEYS[1], ARGV[1])", 1, "k2", "v2"), {}, ("get", ("k2",))),
    ("eval", ("return 1", 0, 5), {}, None),
    ("evalsha", (SHA, 1, "x", "y"), {}, None),
    ("script_load", ("return 2",), {}, ("script_exists", (hashlib.sha1(b"return 2").hexdigest(),))),
    ("script_exists", (SHA, "nope", SHA.upper()), {}, None),
    ("script_exists", (), {}, None),
    ("script_exists", ("a", b"b"), {}, None),
    ("publish", ("channel", "message"), {}, None),
    ("publish", (b"channel", [104]), {}, None),
    ("publish", ("channel", None), {}, None),
]


@pytest.mark.parametrize("name, args, kwargs, then", SAME_AS_METHOD,
                         ids=case_ids(SAME_AS_METHOD))
async def test_same_outcome_as_the_method(name, args, kwargs, then):
    await expect_same_as_method(name, args, kwargs, then, setup=with_script)


# The entries' own rules: a NOSCRIPT failure is a ResponseError, numbers and str items fail
# without an argument prefix, and keys and arguments come only as items.
OWN_RULES = [
    ("evalsha", ("0" * 40, 0), {},
     ("error", ResponseError, "NOSCRIPT No matching script. Use EVAL.")),
    ("eval", (b"return 1", "not even read"), {},
     ("error", TypeError, "'bytes' object is not an instance of 'str'")),
    ("eval", ("return 1",), {}, ("error", IndexError, "tuple index out of range")),
    ("eval", ("return 1", -1), {},
     ("error", OverflowError, "can't convert negative value to size_t")),
    ("eval", ("return 1", 1.0), {},
     ("error", TypeError, "'float' object cannot be interpreted as an integer")),
    ("eval", ("return #KEYS", 0), {"keys": ["a"]}, ("value", 0)),
    ("script_load", (None,), {}, ("error", TypeError, "'None' is not an instance of 'str'")),
    ("script_load", (), {}, ("error", IndexError, "tuple index out of range")),
    ("publish", ("channel",), {}, ("error", IndexError, "tuple index out of range")),
]


@pytest.mark.parametrize("name, args, kwargs, expected", OWN_RULES,
                         ids=case_ids(OWN_RULES))
async def test_the_entries_own_rules(name, args, kwargs, expected):
    await expect_own_rule(name, args, kwargs, expected, setup=with_script)


async def test_the_method_raises_no_script_error_where_the_entry_holds_a_response_error(h):
    [entry] = await h.execute_pipeline([("evalsha", ("0" * 40, 0), {})])
    assert type(entry) is ResponseError
    with pytest.raises(NoScriptError):
        await h.evalsha("0" * 40, 0)


async def test_entries_run_in_order(h):
    sha = hashlib.sha1(b"return 7").hexdigest()
    results = await h.execute_pipeline([
        ("script_exists", (sha,), {}),
        ("evalsha", (sha, 0), {}),
        ("script_load", ("return 7",), {}),
        ("script_exists", (sha,), {}),
        ("evalsha", (sha, 0), {}),
        ("eval", ("return {err = 'ERR stop'}", 0), {}),
        ("eval", ("return 8", 0), {}),
    ])
    assert results[0] == [False]
    assert type(results[1]) is ResponseError
    assert results[2:5] == [sha, [True], 7]
    assert type(results[5]) is ResponseError and str(results[5]) == "ERR stop"
    assert results[6] == 8
