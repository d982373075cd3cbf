"""execute_pipeline: the batch as a whole, the shape checks, the dispatcher and the entries'
shared rules."""

import hashlib

import pytest
from redis.exceptions import ResponseError

import _halyard
from pipeline_twin import STORE_ORDER, in_any_order, outcome_of_call, outcome_of_entry

WRONGTYPE = "WRONGTYPE Operation against a key holding the wrong kind of value"


async def test_results_come_in_order_and_failures_do_not_stop_the_batch(h):
    results = await h.execute_pipeline([
        ("set", ("k", "v"), {}),
        ("get", ("k",), {}),
        ("hget", ("k", "f"), {}),
        ("GET", ("k",), {}),
        ("get", (), {}),
        ("delete", ("k",), {}),
    ])
    assert results[:2] == [True, b"v"]
    assert [type(r) for r in results[2:5]] == [ResponseError, Exception, IndexError]
    assert [str(r) for r in results[2:5]] == [
        WRONGTYPE, "Unknown pipeline command: GET", "tuple index out of range"]
    assert results[5] == 1


async def test_exceptions_are_values_never_raised(h):
    future = h.execute_pipeline([("lpush", ("l",), {})])
    assert type(future) is _halyard.ResolvedFuture
    [error] = await future
    assert isinstance(error, ResponseError)
    assert error.__traceback__ is None
    assert await future is None, "a second await gives None"


async def test_an_empty_batch_gives_an_empty_list(h):
    assert await h.execute_pipeline([]) == []


async def test_subclasses_of_the_containers_are_accepted(h):
    class Commands(list):
        pass

    class Entry(tuple):
        pass

    class Args(tuple):
        pass

    class Kwargs(dict):
        pass

    class Name(str):
        pass

    commands = Commands([Entry((Name("set"), Args(("k", "v")), Kwargs(nx=True), "ignored"))])
    assert await h.execute_pipeline(commands) == [True]
    assert await h.execute_pipeline(commands=[("get", ("k",), {})]) == [b"v"]


@pytest.mark.parametrize(
    "element, error, text",
    [
        (["get", ("k",), {}], TypeError, "'list' object cannot be converted to 'PyTuple'"),
        (("get",), IndexError, "tuple index out of range"),
        (("get", ("k",)), IndexError, "tuple index out of range"),
        ((), IndexError, "tuple index out of range"),
        ((b"get", ("k",), {}), TypeError, "'bytes' object is not an instance of 'str'"),
        ((None, ("k",), {}), TypeError, "'None' is not an instance of 'str'"),
        (("get", ["k"], {}), TypeError, "'list' object cannot be converted to 'PyTuple'"),
        (("get", ("k",), None), TypeError, "'NoneType' object cannot be converted to 'PyDict'"),
        (("get", ("k",), [("a", 1)]), TypeError, "'list' object cannot be converted to 'PyDict'"),
    ],
    ids=["not_a_tuple", "no_args", "no_kwargs", "empty", "bytes_name", "none_name", "list_args",
         "none_kwargs", "list_kwargs"],
)
async def test_a_malformed_element_raises_and_changes_nothing(h, element, error, text):
    await h.rpush("l", "a", "b")
    batch = [("lpop", ("l",), {}), ("set", ("k", "v"), {}), element, ("lpop", ("l",), {})]
    with pytest.raises(error) as raised:
        h.execute_pipeline(batch)
    assert str(raised.value) == text
    assert await h.lrange("l", 0, -1) == [b"a", b"b"], "the entries before it did not run"
    assert await h.get("k") is None


async def test_a_name_that_cannot_be_encoded_raises(h):
    with pytest.raises(UnicodeEncodeError):
        h.execute_pipeline([("set", ("k", "v"), {}), ("\ud800", (), {})])
    assert await h.get("k") is None


@pytest.mark.parametrize(
    "commands, text",
    [(("get", ("k",), {}), "argument 'commands': 'tuple' object is not an instance of 'list'"),
     (None, "argument 'commands': 'None' is not an instance of 'list'")],
    ids=["tuple", "none"],
)
def test_commands_must_be_a_list(h, commands, text):
    with pytest.raises(TypeError) as raised:
        h.execute_pipeline(commands)
    assert str(raised.value) == text


def test_a_missing_commands_argument(h):
    with pytest.raises(TypeError) as raised:
        h.execute_pipeline()
    assert str(raised.value) == (
        "Halyard.execute_pipeline() missing 1 required positional argument: 'commands'")


def test_the_method_table_position_and_signature():
    methods = [name for name, member in vars(_halyard.Halyard).items()
               if callable(member) and not name.startswith("__")]
    assert methods[-2:] == ["blmove", "execute_pipeline"]
    assert _halyard.Halyard.execute_pipeline.__text_signature__ == "($self, commands)"


@pytest.mark.parametrize(
    "name",
    ["GET", "Get", "gett", "ge", "", "get ", " get", "zremrangebyscores", "x" * 40, "setEx",
     "save", "_save_sync", "persistence_path", "_aclose", "_close", "execute_pipeline",
     "xinfo_stream", "_stream_last_id", "blpop", "brpop", "blmove", "_new_subscriber",
     "_subscribe_listener", "_stop_subscriber_listener", "subscribe_channels",
     "unsubscribe_channels", "psubscribe_patterns", "punsubscribe_patterns", "pubsub_channels",
     "pubsub_numsub", "pubsub_numpat", "incr", "hmset", "gét"],
)
async def test_unknown_names(h, name):
    [error] = await h.execute_pipeline([(name, ("k", "v"), {"timeout": 0})])
    assert type(error) is Exception
    assert str(error) == "Unknown pipeline command: " + name


@pytest.mark.parametrize("name", ["xpending_rangE", "zremrangebyscorE", "xinfo_consumerZ",
                                  "xgroup_destroX", "script_existZ"])
async def test_names_that_differ_only_past_their_eighth_byte_are_unknown(h, name):
    [error] = await h.execute_pipeline([(name, ("k",), {})])
    assert type(error) is Exception
    assert str(error) == "Unknown pipeline command: " + name


async def test_a_name_repeated_in_a_batch_is_read_anew_when_its_object_changes(h):
    class Name(str):
        pass

    made = "".join(["s", "et"])  # equal to "set", another object
    results = await h.execute_pipeline([
        ("set", ("a", "1"), {}),
        ("set", ("b", "2"), {}),
        ("GET", ("a",), {}),
        ("GET", ("a",), {}),
        (made, ("c", "3"), {}),
        (Name("get"), ("c",), {}),
        ("get", ("a",), {}),
        (Name("gett"), ("a",), {}),
        ("get", ("b",), {}),
    ])
    assert [r if not isinstance(r, Exception) else str(r) for r in results] == [
        True, True, "Unknown pipeline command: GET", "Unknown pipeline command: GET", True,
        b"3", b"1", "Unknown pipeline command: gett", b"2"]


async def test_positional_parameters_cannot_come_as_keywords(h):
    await h.set("k", "v")
    [error] = await h.execute_pipeline([("get", (), {"name": "k"})])
    assert type(error) is IndexError
    assert str(error) == "tuple index out of range"


async def test_extra_items_and_unread_keywords_are_ignored(h):
    await h.set("k", "v")
    assert await h.execute_pipeline([("get", ("k", "extra"), {"unknown": object()})]) == [b"v"]


async def test_without_redis_exceptions_store_errors_are_plain_exceptions(
        h, without_redis_exceptions):
    await h.sadd("s", "a")
    [error] = await h.execute_pipeline([("get", ("s",), {})])
    assert type(error) is Exception
    assert str(error) == WRONGTYPE


async def test_a_raising_keyword_lookup_fails_the_entry(h):
    class Key(str):
        def __hash__(self):
            return hash("nx")

        def __eq__(self, other):
            raise RuntimeError("no comparison")

    [error, after] = await h.execute_pipeline([
        ("set", ("k", "v"), {Key("x"): True}),
        ("get", ("k",), {}),
    ])
    assert type(error) is RuntimeError and str(error) == "no comparison"
    assert after is None


async def test_python_code_that_changes_the_batch_does_not_change_what_runs(h):
    commands = []

    class Index:
        def __index__(self):
            commands.clear()
            commands.append(("set", ("never", "run"), {}))
            return 0

    commands.extend([("lindex", ("l", Index()), {}), ("set", ("k", "v"), {})])
    await h.rpush("l", "a")
    assert await h.execute_pipeline(commands) == [b"a", True]
    assert await h.get("never") is None


async def test_a_conversion_may_run_a_batch_of_its_own(h):
    inner = []

    class Index:
        def __index__(self):
            inner.append(h.execute_pipeline([("rpush", ("l", "b"), {})]))
            return -1

    await h.rpush("l", "a")
    assert await h.execute_pipeline([("lindex", ("l", Index()), {})]) == [b"b"]
    assert await inner[0] == [2]


PIPELINE_COMMANDS = {
    "get", "set", "setex", "ttl", "keys", "mget", "delete", "exists", "expire",
    "hset", "hget", "hdel", "hvals", "hgetall", "hexists", "hincrby",
    "sadd", "srem", "smembers", "sismember",
    "zadd", "zrem", "zrange", "zrangebyscore", "zrangestore", "zremrangebyscore", "zcard",
    "zscore", "zcount",
    "lpush", "rpush", "lpop", "rpop", "lrange", "llen", "lindex", "linsert", "lrem", "lset",
    "ltrim", "lmove", "rpoplpush",
    "xadd", "xlen", "xdel", "xtrim", "xrange", "xread", "xgroup_create", "xgroup_destroy",
    "xreadgroup", "xack", "xautoclaim", "xclaim", "xpending", "xpending_range", "xinfo_groups",
    "xinfo_consumers",
    "eval", "evalsha", "script_load", "script_exists", "publish",
}
LOADED = "return 'loaded'"
LOADED_SHA = hashlib.sha1(LOADED.encode()).hexdigest()

# One entry per command, in an order that gives every one something to work on. The same calls
# as methods on a twin store must give the same outcomes ("setex" as "set" with ex).
ALL_COMMANDS = [
    ("set", ("k", "v"), {}),
    ("get", ("k",), {}),
    ("setex", ("tmp", 100, "t"), {}),
    ("ttl", ("tmp",), {}),
    ("keys", ("*",), {}),
    ("mget", ("k", "tmp", "missing"), {}),
    ("exists", ("k", "tmp", "missing"), {}),
    ("expire", ("k", 50), {}),
    ("delete", ("tmp",), {}),
    ("hset", ("h",), {"key": "f", "value": "1", "mapping": {"g": "2"}}),
    ("hget", ("h", "f"), {}),
    ("hincrby", ("h", "f"), {"amount": 5}),
    ("hexists", ("h", "g"), {}),
    ("hvals", ("h",), {}),
    ("hgetall", ("h",), {}),
    ("hdel", ("h", "g", "x"), {}),
    ("sadd", ("s", "a", "b"), {}),
    ("srem", ("s", "b"), {}),
    ("smembers", ("s",), {}),
    ("sismember", ("s", "a"), {}),
    ("zadd", ("z", {"a": 1, "b": 2, "c": 3}), {}),
    ("zrem", ("z", "c"), {}),
    ("zrange", ("z", 0, -1), {"withscores": True}),
    ("zrangebyscore", ("z", "-inf", 1), {}),
    ("zrangestore", ("z2", "z", 1, 2), {}),
    ("zremrangebyscore", ("z2", 2, 2), {}),
    ("zcard", ("z",), {}),
    ("zscore", ("z", "b"), {}),
    ("zcount", ("z", "-inf", "+inf"), {}),
    ("lpush", ("l", "a", "b"), {}),
    ("rpush", ("l", "c", "d"), {}),
    ("lpop", ("l",), {}),
    ("rpop", ("l",), {"count": 1}),
    ("lrange", ("l", 0, -1), {}),
    ("llen", ("l",), {}),
    ("lindex", ("l", 1), {}),
    ("linsert", ("l", "BEFORE", "c", "x"), {}),
    ("lrem", ("l", 0, "x"), {}),
    ("lset", ("l", 0, "y"), {}),
    ("ltrim", ("l", 0, 5), {}),
    ("lmove", ("l", "l2"), {"src": "RIGHT", "dest": "LEFT"}),
    ("rpoplpush", ("l", "l2"), {}),
    ("xadd", ("st", {"f": "1"}), {"id": "1-0"}),
    ("xadd", ("st", {"f": "2"}), {"id": "2-0"}),
    ("xlen", ("st",), {}),
    ("xrange", ("st",), {"min": "1-0", "count": 5}),
    ("xread", ({"st": "0"},), {"count": 1}),
    ("xgroup_create", ("st", "g"), {"id": "0"}),
    ("xreadgroup", ("g", "c1", {"st": ">"}), {}),
    ("xpending", ("st", "g"), {}),
    ("xpending_range", ("st", "g", "-", "+", 10), {}),
    ("xack", ("st", "g", "1-0"), {}),
    ("xclaim", ("st", "g", "c2", 0, ["2-0"]), {"justid": True}),
    ("xautoclaim", ("st", "g", "c1", 0), {"start_id": "0-0"}),
    ("xinfo_groups", ("st",), {}),
    ("xinfo_consumers", ("st", "g"), {}),
    ("xdel", ("st", "1-0"), {}),
    ("xtrim", ("st",), {"maxlen": 0}),
    ("xgroup_destroy", ("st", "g"), {}),
    ("script_load", (LOADED,), {}),
    ("script_exists", (LOADED_SHA, "x"), {}),
    ("eval", ("return {KEYS[1], ARGV[1]}", 1, "k", "a"), {}),
    ("evalsha", (LOADED_SHA, 0), {}),
    ("publish", ("channel", "message"), {}),
]


def comparable(name, outcome):
    """Drops what differs between two stores by nature: hash order and idle times."""
    kind, *rest = outcome
    if kind != "value":
        return outcome
    value = rest[0]
    if name in STORE_ORDER:
        return in_any_order(outcome)
    if name == "xinfo_consumers":
        # Consumers come in the group's hash order, which differs between two stores.
        rows = [{k: v for k, v in row.items() if k != "idle"} for row in value]
        return ("value", sorted(rows, key=lambda row: row["name"]))
    if name == "xpending_range":
        return ("value", [{k: v for k, v in row.items() if k != b"time_since_delivered"}
                          for row in value])
    return outcome


async def test_a_batch_over_every_command_matches_the_methods():
    assert {name for name, _, _ in ALL_COMMANDS} == PIPELINE_COMMANDS
    batch, direct = _halyard.Halyard(), _halyard.Halyard()
    results = await batch.execute_pipeline(ALL_COMMANDS)
    for (name, args, kwargs), result in zip(ALL_COMMANDS, results, strict=True):
        if name == "setex":
            expected = await outcome_of_call(lambda: direct.set(args[0], args[2], ex=args[1]))
        else:
            expected = await outcome_of_call(lambda: getattr(direct, name)(*args, **kwargs))
        assert comparable(name, outcome_of_entry(result)) == comparable(name, expected), name
        assert not (isinstance(result, Exception) and "Unknown" in str(result)), name
