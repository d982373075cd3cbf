"""eval, evalsha, script_load and script_exists: argument splitting, reply conversion and the
exceptions of failed runs."""

import os
import re
import subprocess
import sys

import pytest
import redis.exceptions

NOSCRIPT = "NOSCRIPT No matching script. Use EVAL."


@pytest.mark.parametrize(
    "script, expected",
    [
        ("return 1", 1),
        ("return {'a', 'b'}", [b"a", b"b"]),
        ("return nil", None),
        ("return {1, 'a', {false}}", [1, b"a", [None]]),
        ("return redis.call('SET', 'k', 'v')", b"OK"),
        ("return {ok = 'fine'}", b"fine"),
        ("return -7.9", -7),
    ],
    ids=["integer", "strings", "nil", "nested", "status", "status-table", "float"],
)
async def test_replies_become_python_values(h, script, expected):
    assert await h.eval(script, 0) == expected


@pytest.mark.parametrize(
    "numkeys, items, expected",
    [
        (2, ("k1", "k2", "a1"), [2, 1, b"k1", b"a1"]),
        (5, ("k1", b"k2", "k3"), [3, 0, b"k1"]),
        (0, (b"a1",), [0, 1, None, b"a1"]),
    ],
    ids=["split", "numkeys-beyond-items", "no-keys"],
)
async def test_numkeys_splits_keys_from_arguments(h, numkeys, items, expected):
    script = "return {#KEYS, #ARGV, KEYS[1] or false, ARGV[1]}"
    assert await h.eval(script, numkeys, *items) == expected


async def test_scripts_see_and_change_the_store(h):
    await h.set("counter", "41")
    script = "return redis.call('HINCRBY', KEYS[1], 'f', redis.call('GET', KEYS[2]) + 1)"
    assert await h.eval(script, 2, "hash", "counter") == 42
    assert await h.hget("hash", "f") == b"42"


def test_an_error_anywhere_in_the_reply_raises(h):
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        h.eval("return {1, {2, {err = 'ERR deep'}}}", 0)
    assert caught.value.args == ("ERR deep",)


@pytest.mark.parametrize(
    "script, text",
    [
        ("error('boom')", "user_script:1: boom"),
        ("return redis.call('GET')", "ERR wrong number of arguments for 'get' command"),
        ("return +", "user_script:1: unexpected symbol near '+'"),
    ],
    ids=["lua-error", "command-error", "compile-error"],
)
def test_failed_runs_raise_response_error(h, script, text):
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        h.eval(script, 0)
    assert type(caught.value) is redis.exceptions.ResponseError
    assert caught.value.args == (text,)


async def test_script_load_and_exists(h):
    name = await h.script_load("return 1")
    assert name == "e0e1f9fabfc9d4800c877a703b823ac0578ff8db"
    assert re.fullmatch("[0-9a-f]{40}", name)
    assert await h.script_exists(name, "nope", name.upper(), name) == [True, False, False, True]
    assert await h.script_exists() == []


async def test_eval_caches_the_script_even_when_it_fails(h):
    with pytest.raises(redis.exceptions.ResponseError):
        h.eval("error('x')", 0)
    name = await h.script_load("error('x')")
    assert await h.script_exists(name) == [True]


async def test_evalsha_runs_the_cached_script(h):
    name = await h.script_load("return ARGV[1]")
    assert await h.evalsha(name, 0, "arg") == b"arg"


def test_evalsha_of_an_unknown_name_raises_the_halyard_package_class(h, halyard_package):
    with pytest.raises(halyard_package.NoScriptError) as caught:
        h.evalsha("0" * 40, 0)
    assert caught.value.args == (NOSCRIPT,)


def test_evalsha_of_an_unknown_name_falls_back_to_redis_exceptions(h, monkeypatch):
    monkeypatch.setitem(sys.modules, "halyard", None)
    with pytest.raises(redis.exceptions.NoScriptError) as caught:
        h.evalsha("0" * 40, 0)
    assert caught.value.args == (NOSCRIPT,)


def test_evalsha_of_an_unknown_name_without_either_class(h, monkeypatch, without_redis_exceptions):
    monkeypatch.setitem(sys.modules, "halyard", None)
    with pytest.raises(Exception) as caught:
        h.evalsha("0" * 40, 0)
    assert type(caught.value) is Exception
    assert str(caught.value) == NOSCRIPT


async def test_only_a_failure_text_gives_no_script_error(h, halyard_package):
    failing = await h.script_load("error('boom')")
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        h.evalsha(failing, 0)
    assert not isinstance(caught.value, halyard_package.NoScriptError)
    fake = await h.script_load("return {err = 'NOSCRIPT returned by the script'}")
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        h.evalsha(fake, 0)
    assert caught.value.args == ("NOSCRIPT returned by the script",)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda h: h.eval(b"return 1", 0), TypeError,
         "argument 'script': 'bytes' object is not an instance of 'str'"),
        (lambda h: h.evalsha(1, 0), TypeError,
         "argument 'sha': 'int' object is not an instance of 'str'"),
        (lambda h: h.eval("return 1", -1), OverflowError, None),
        (lambda h: h.eval("return 1", 1, "k", 2.5), TypeError, "expected str or bytes"),
        (lambda h: h.script_load(b"return 1"), TypeError,
         "argument 'script': 'bytes' object is not an instance of 'str'"),
        (lambda h: h.script_exists("a", b"b"), TypeError,
         "'bytes' object is not an instance of 'str'"),
    ],
    ids=["eval-bytes-script", "evalsha-int-sha", "negative-numkeys", "float-item",
         "load-bytes", "exists-bytes"],
)
async def test_bad_arguments_raise_and_run_nothing(h, call, error, text):
    with pytest.raises(error) as caught:
        call(h)
    if text is not None:
        assert str(caught.value) == text
    assert await h.keys() == []


async def test_script_list_commands_share_the_store_lists(h):
    await h.rpush("queue", "a")
    script = "redis.call('RPUSH', KEYS[1], 'b', 'c') return redis.call('LPOP', KEYS[1], 2)"
    assert await h.eval(script, 1, "queue") == [b"a", b"b"]
    assert await h.lrange("queue", 0, -1) == [b"c"]


SEARCH_PATHS = """
import asyncio, _halyard
async def main():
    print((await _halyard.Halyard().eval("return package.path .. ';;' .. package.cpath", 0)).decode())
asyncio.run(main())
"""


def search_paths(**variables):
    env = {name: value for name, value in os.environ.items() if not name.startswith("LUA_")}
    env.update(variables)
    result = subprocess.run([sys.executable, "-c", SEARCH_PATHS], capture_output=True,
                            text=True, env=env, check=True)
    return result.stdout


def test_module_search_paths_ignore_the_environment():
    markers = {name: f"/from-{name.lower()}/?" for name in
               ("LUA_PATH", "LUA_PATH_5_4", "LUA_CPATH", "LUA_CPATH_5_4")}
    paths = search_paths(**markers)
    assert "/from-" not in paths
    assert paths == search_paths()
