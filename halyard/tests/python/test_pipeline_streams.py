"""Pipeline entries for streams and consumer groups: the same outcome as the method of the same
name on a twin store, and the entries' own rules where they differ."""

import pytest
from redis.exceptions import ResponseError

import _halyard
from pipeline_twin import case_ids, expect_own_rule, expect_same_as_method, fill

SAME_AS_METHOD = [
    ("xadd", ("st", {"f": "v"}), {"id": "5-1"}, ("xrange", ("st", "5-0"))),
    ("xadd", ("st", {"f": "v"}), {"id": "5"}, ("xlen", ("st",))),
    ("xadd", ("st", {"f": "v"}), {"id": "4-0"}, ("xlen", ("st",))),
    ("xadd", ("st", {"f": 1}), {}, ("xlen", ("st",))),
    ("xadd", ("str", {"f": "v"}), {"id": "1-0"}, None),
    ("xadd", ("new", {}), {"id": "0-1"}, ("xrange", ("new",))),
    ("xlen", ("st",), {}, None),
    ("xlen", ("missing",), {}, None),
    ("xlen", ("str",), {}, None),
    ("xdel", ("st", "1-0", b"2-0", "9-9"), {}, ("xlen", ("st",))),
    ("xdel", ("st", "3-0", "x"), {}, ("xlen", ("st",))),
    ("xtrim", ("st",), {"maxlen": 2}, ("xrange", ("st",))),
    ("xtrim", ("st",), {"minid": "3-0"}, ("xrange", ("st",))),
    ("xtrim", ("st",), {"maxlen": 3, "minid": "3-0"}, ("xrange", ("st",))),
    ("xtrim", ("st",), {"minid": "abc"}, ("xlen", ("st",))),
    ("xtrim", ("st",), {"approximate": False}, None),
    ("xrange", ("st",), {}, None),
    ("xrange", ("st",), {"min": "2-0", "max": "3-0"}, None),
    ("xrange", ("st",), {"count": 1}, None),
    ("xrange", ("st",), {"min": "0"}, None),
    ("xrange", ("st",), {"max": "(5-0"}, None),
    ("xrange", ("h",), {}, None),
    ("xread", ({"st": "0"},), {}, None),
    ("xread", ({"st": "$"},), {}, None),
    ("xread", ({"st": "2-0", "missing": "0"},), {"count": 1}, None),
    ("xread", ({"st": b"0-0", b"st": "3-0"},), {}, None),
    ("xread", ({},), {}, None),
    ("xread", ({"st": "x"},), {}, None),
    ("xread", ({"str": "$"},), {}, None),
    ("xgroup_create", ("st", "g2"), {}, ("xreadgroup", ("g2", "c", {"st": ">"}))),
    ("xgroup_create", ("st", "g2"), {"id": "0"}, ("xreadgroup", ("g2", "c", {"st": ">"}))),
    ("xgroup_create", ("st", "g2"), {"id": "2-0"}, ("xreadgroup", ("g2", "c", {"st": ">"}))),
    ("xgroup_create", ("st", "g"), {}, None),
    ("xgroup_create", ("missing", "g"), {}, None),
    ("xgroup_create", ("missing", "g"), {"mkstream": True}, ("xinfo_groups", ("missing",))),
    ("xgroup_create", ("st", "g2"), {"id": "bad"}, None),
    ("xgroup_destroy", ("st", "g"), {}, ("xinfo_groups", ("st",))),
    ("xgroup_destroy", ("st", "nope"), {}, None),
    ("xgroup_destroy", ("missing", "g"), {}, None),
    ("xreadgroup", ("g", "c2", {"st": ">"}), {}, ("xreadgroup", ("g", "c2", {"st": "0"}))),
    ("xreadgroup", ("g", "c2", {"st": ">"}), {"count": 1}, None),
    ("xreadgroup", ("g", "c1", {"st": "0"}), {}, None),
    ("xreadgroup", ("g", "c1", {"st": "2-0"}), {}, None),
    ("xreadgroup", ("nope", "c1", {"st": ">"}), {}, None),
    ("xreadgroup", ("g", "c1", {}), {}, None),
    ("xack", ("st", "g", "1-0", "9-0"), {}, ("xpending", ("st", "g"))),
    ("xack", ("st", "g"), {}, None),
    ("xack", ("st", "g", "bad"), {}, None),
    ("xack", ("st", "nope", "1-0"), {}, None),
    ("xautoclaim", ("st", "g", "c2", 0), {}, ("xreadgroup", ("g", "c2", {"st": "0"}))),
    ("xautoclaim", ("st", "g", "c2", 0), {"start_id": "2-0", "count": 1}, None),
    ("xautoclaim", ("st", "g", "c2", 10**9), {}, None),
    ("xautoclaim", ("st", "g", "c2", 0), {"start_id": "x"}, None),
    ("xautoclaim", ("st", "nope", "c2", 0), {}, None),
    ("xclaim", ("st", "g", "c2", 0, ["1-0", b"2-0"]), {},
     ("xreadgroup", ("g", "c2", {"st": "0"}))),
    ("xclaim", ("st", "g", "c2", 0, ("1-0",)), {"justid": True}, None),
    ("xclaim", ("st", "g", "c2", 0, ["3-0"]), {"force": True, "retrycount": 5},
     ("xreadgroup", ("g", "c2", {"st": "0"}))),
    ("xclaim", ("st", "g", "c2", 0, ["1"]), {}, None),
    ("xclaim", ("st", "g", "c2", 0, "1-0"), {}, None),
    ("xclaim", ("st", "nope", "c2", 0, ["1-0"]), {}, None),
    ("xpending", ("st", "g"), {}, None),
    ("xpending", ("st", "nope"), {}, None),
    ("xpending", ("missing", "g"), {}, None),
    ("xinfo_groups", ("st",), {}, None),
    ("xinfo_groups", ("missing",), {}, None),
    ("xinfo_groups", ("str",), {}, None),
    ("xinfo_consumers", ("st", "nope"), {}, None),
]


@pytest.mark.parametrize("name, args, kwargs, then", SAME_AS_METHOD,
                         ids=case_ids(SAME_AS_METHOD))
async def test_same_outcome_as_the_method(name, args, kwargs, then):
    await expect_same_as_method(name, args, kwargs, then)


def error(kind, text):
    return ("error", kind, text)


def value(v):
    return ("value", v)


ENTRIES = [(b"1-0", {b"f": b"v1"}), (b"2-0", {b"f": b"v2"}), (b"3-0", {b"f": b"v3"}),
           (b"4-0", {b"f": b"v4"})]

# The entries' own rules: options only from the keyword dict (with no argument prefix on their
# type errors), lenient options that cannot be converted count as absent, xadd trims, reads
# never wait, xreadgroup takes "$", xpending_range has no defaults, and the texts of the
# stream commands for ids that are neither str nor bytes.
OWN_RULES = [
    ("xadd", ("st", {"f": "v"}), {"id": None},
     error(TypeError, "'None' is not an instance of 'str'"), ("xlen", ("st",)), value(4)),
    ("xadd", (5, [("f", "v")]), {},
     error(TypeError, "'list' object cannot be converted to 'PyDict'"), None, None),
    ("xadd", ("st",), {"fields": {"f": "v"}}, error(IndexError, "tuple index out of range"),
     None, None),
    ("xadd", ("st", {"f": "v"}), {"id": "5-0", "maxlen": 2}, value(b"5-0"),
     ("xrange", ("st",)), value([ENTRIES[3], (b"5-0", {b"f": b"v"})])),
    ("xadd", ("st", {"f": "v"}), {"id": "5-0", "minid": "4-0"}, value(b"5-0"),
     ("xrange", ("st",)), value([ENTRIES[3], (b"5-0", {b"f": b"v"})])),
    ("xadd", ("st", {"f": "v"}), {"id": "5-0", "minid": "x"},
     error(ValueError, "Invalid stream ID for minid: x"), ("xlen", ("st",)), value(4)),
    ("xadd", ("st", {"f": "v"}), {"id": "5-0", "maxlen": -1, "minid": 4}, value(b"5-0"),
     ("xlen", ("st",)), value(5)),
    ("xtrim", ("st",), {"minid": 5}, value(0), None, None),
    ("xtrim", ("st",), {"maxlen": "1"}, value(0), None, None),
    ("xrange", ("st",), {"count": -1}, value(ENTRIES), None, None),
    ("xrange", ("st",), {"count": "10"}, value(ENTRIES), None, None),
    ("xrange", ("st",), {"min": b"2-0"},
     error(TypeError, "'bytes' object is not an instance of 'str'"), None, None),
    ("xrange", ("st",), {"min": "(5-0"}, error(ValueError, "Invalid stream ID format: (5-0"),
     None, None),
    ("xread", (), {"streams": {"st": "0"}}, error(IndexError, "tuple index out of range"),
     None, None),
    ("xread", ({"st": "$"},), {"block": 1000}, value(None), None, None),
    ("xread", ({"st": "3-0"},), {"count": "x", "block": 0}, value([[b"st", ENTRIES[3:]]]),
     None, None),
    ("xread", ([("st", "0")],), {},
     error(TypeError, "'list' object cannot be converted to 'PyDict'"), None, None),
    ("xread", ({"st": 5},), {}, error(TypeError, "expected str or bytes"), None, None),
    ("xreadgroup", ("g", "c1", {"st": "$"}), {}, value([[b"st", ENTRIES[:2]]]), None, None),
    ("xreadgroup", ("g", "c2", {"st": ">"}), {"block": 1000, "count": -5},
     value([[b"st", ENTRIES[2:]]]), None, None),
    ("xreadgroup", ("g", "c2", {"st": "$"}), {"block": 0}, value([]), None, None),
    ("xgroup_create", ("st", "g2"), {"mkstream": 1},
     error(TypeError, "'int' object is not an instance of 'bool'"), None, None),
    ("xgroup_create", ("st", "g2"), {"id": 0},
     error(TypeError, "'int' object is not an instance of 'str'"), None, None),
    ("xdel", ("st", 5), {}, error(TypeError, "expected str or bytes"), None, None),
    ("xdel", ("st",), {}, value(0), None, None),
    ("xack", ("st", "g", None), {}, error(TypeError, "expected str or bytes"), None, None),
    ("xautoclaim", ("st", "g", "c2", -1), {},
     error(OverflowError, "can't convert negative int to unsigned"), None, None),
    ("xautoclaim", ("st", "g", "c2", 0), {"count": "1"},
     value((b"0-0", ENTRIES[:2], [])), None, None),
    ("xclaim", ("st", "g", "c2", 0, 5), {},
     error(TypeError, "'int' object cannot be converted to 'Sequence'"), None, None),
    ("xclaim", ("st", "g", "c2", 0, [5]), {}, error(TypeError, "expected str or bytes"),
     None, None),
    ("xclaim", ("st", "g", "c2", 0, ["1-0", "bad"]), {},
     error(ValueError, "Invalid stream ID: bad"), ("xpending", ("st", "g")),
     value({"pending": 2, "min": "1-0", "max": "2-0",
            "consumers": [{"name": b"c1", "pending": 2}]})),
    ("xclaim", ("st", "g", "c2", 0, ["1-0"]), {"justid": 1},
     error(TypeError, "'int' object is not an instance of 'bool'"), None, None),
    ("xclaim", ("st", "g", "c2", 0, ["1-0"]), {"idle": "x", "retrycount": -1, "time": None},
     value([ENTRIES[0]]), None, None),
    ("xclaim", ("st", "g", "c2", 0.5, ["1-0"]), {},
     error(TypeError, "'float' object cannot be interpreted as an integer"), None, None),
    ("xpending_range", ("st", "g"), {}, error(IndexError, "tuple index out of range"), None, None),
    ("xpending_range", ("st", "g", "-", "+"), {"count": 10},
     error(IndexError, "tuple index out of range"), None, None),
    ("xpending_range", ("st", "g", "-", "+", -1), {},
     error(OverflowError, "can't convert negative value to size_t"), None, None),
    ("xpending_range", ("st", "g", b"-", "+", 10), {},
     error(TypeError, "'bytes' object is not an instance of 'str'"), None, None),
    ("xpending_range", ("st", "g", "x", "+", 10), {},
     error(ValueError, "Invalid stream ID format: x"), None, None),
    ("xpending_range", ("st", "nope", "-", "+", 10), {},
     error(ResponseError, "NOGROUP No such key 'st' or consumer group 'nope' in XPENDING"),
     None, None),
]


@pytest.mark.parametrize("name, args, kwargs, expected, then, after", OWN_RULES,
                         ids=case_ids(OWN_RULES))
async def test_the_entries_own_rules(name, args, kwargs, expected, then, after):
    await expect_own_rule(name, args, kwargs, expected, then, after)


def without_idle_times(rows, idle_key):
    return [{k: v for k, v in row.items() if k != idle_key} for row in rows]


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        (("st", "g", "-", "+", 10), {}, [(b"1-0", b"c1"), (b"2-0", b"c1")]),
        (("st", "g", "2-0", "+", 10), {}, [(b"2-0", b"c1")]),
        (("st", "g", "-", "+", 1), {}, [(b"1-0", b"c1")]),
        (("st", "g", "-", "+", 10), {"consumername": "c2"}, []),
        (("st", "g", "-", "+", 10), {"consumername": 5, "idle": "x"},
         [(b"1-0", b"c1"), (b"2-0", b"c1")]),
        (("st", "g", "-", "+", 10), {"idle": 10**9}, []),
    ],
    ids=["all", "from_id", "count", "other_consumer", "lenient_options", "idle_filter"],
)
async def test_xpending_range(h, args, kwargs, expected):
    await fill(h)
    [rows] = await h.execute_pipeline([("xpending_range", args, kwargs)])
    assert [(row[b"message_id"], row[b"consumer"]) for row in rows] == expected
    assert all(list(row) == [b"message_id", b"consumer", b"time_since_delivered",
                             b"times_delivered"] for row in rows)
    method = await h.xpending_range(*args, **{k: v for k, v in kwargs.items()
                                              if k == "consumername" and isinstance(v, str)
                                              or k == "idle" and isinstance(v, int)})
    assert without_idle_times(rows, b"time_since_delivered") == without_idle_times(
        method, b"time_since_delivered")


async def test_xinfo_groups_and_consumers(h):
    await fill(h)
    [groups, consumers] = await h.execute_pipeline([
        ("xinfo_groups", ("st",), {}),
        ("xinfo_consumers", ("st", "g"), {}),
    ])
    assert groups == [{"name": b"g", "consumers": 1, "pending": 2, "last-delivered-id": b"2-0"}]
    assert list(groups[0]) == ["name", "consumers", "pending", "last-delivered-id"]
    assert without_idle_times(consumers, "idle") == [{"name": b"c1", "pending": 2}]
    assert list(consumers[0]) == ["name", "pending", "idle"]
    assert without_idle_times(await h.xinfo_consumers("st", "g"), "idle") == [
        {"name": b"c1", "pending": 2}]


async def test_xread_resolves_each_dollar_when_its_pair_is_read(h):
    """An xadd entry earlier in the same batch moves the last id that "$" reads."""
    await h.xadd("a", {"f": "1"}, id="1-0")
    results = await h.execute_pipeline([
        ("xadd", ("a", {"f": "2"}), {"id": "2-0"}),
        ("xread", ({"a": "$"},), {}),
        ("xread", ({"a": "1-0"},), {}),
    ])
    assert results == [b"2-0", None, [[b"a", [(b"2-0", {b"f": b"2"})]]]]


def test_reads_in_a_batch_never_wait():
    """Outside an event loop a waiting read could not even start; the batch answers at once."""
    h = _halyard.Halyard()
    h.xgroup_create("s", "g", mkstream=True)  # runs at the call; its awaitable is dropped
    future = h.execute_pipeline([("xread", ({"s": "$"},), {"block": 0}),
                                 ("xreadgroup", ("g", "c", {"s": ">"}), {"block": 0})])
    with pytest.raises(StopIteration) as stopped:
        next(future.__await__())
    assert stopped.value.value == [None, []]


async def test_an_option_that_a_later_conversion_drops_stays_read(h):
    await fill(h)
    options = {}

    class Idle:
        def __index__(self):
            options.clear()  # drops the only reference to the consumer name
            return 0

    options["consumername"] = "".join(["c", "1"])
    options["idle"] = Idle()
    [rows] = await h.execute_pipeline([("xpending_range", ("st", "g", "-", "+", 10), options)])
    assert [row[b"consumer"] for row in rows] == [b"c1", b"c1"]
