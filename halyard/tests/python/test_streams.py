"""Stream methods: the log of a stream, its ids and its reports."""

import pytest
from redis.exceptions import ResponseError


async def fill(h, key="s", count=3):
    """Entries 1-0, 2-0, ... with the field f holding v1, v2, ..."""
    for i in range(1, count + 1):
        await h.xadd(key, {"f": f"v{i}"}, id=f"{i}-0")


async def test_xadd_ids(h):
    first = await h.xadd("s", {"f": "v"})
    second = await h.xadd("s", {"f": "v"})
    assert first.endswith(b"-0")
    assert tuple(map(int, second.split(b"-"))) > tuple(map(int, first.split(b"-")))
    assert await h.xadd("t", {}, id="5-1") == b"5-1"
    assert await h.xrange("t") == [(b"5-1", {})]


async def test_xadd_fields_with_equal_bytes_keep_the_later_value(h):
    await h.xadd("s", {"f": "1", b"f": "2"}, id="1-0")
    assert await h.xrange("s") == [(b"1-0", {b"f": b"2"})]


async def test_xadd_refusals(h):
    await h.xadd("s", {"f": "v"}, id="5-1")
    with pytest.raises(ResponseError) as raised:
        await h.xadd("s", {"f": "v"}, id="5-1")
    assert str(raised.value) == (
        "ERR The ID specified in XADD is equal or smaller than the target stream top item"
    )
    with pytest.raises(ValueError) as raised:
        h.xadd("s", {"f": "v"}, id="5")
    assert str(raised.value) == "Invalid stream ID format: 5"
    with pytest.raises(ValueError) as raised:
        h.xadd("s", {"f": "v"}, id="5-*")
    assert str(raised.value) == "Invalid stream ID format: 5-*"
    with pytest.raises(TypeError) as raised:
        h.xadd("s", {"f": "v"}, id=b"6-1")
    assert str(raised.value).startswith("argument 'id': ")
    with pytest.raises(TypeError) as raised:
        h.xadd("s", [("f", "v")])
    assert str(raised.value) == "argument 'fields': 'list' object is not an instance of 'dict'"
    with pytest.raises(TypeError) as raised:
        h.xadd("s", {"f": 1})
    assert str(raised.value) == "expected str or bytes"
    assert await h.xlen("s") == 1


@pytest.mark.parametrize(
    "trim",
    [{"maxlen": 1}, {"maxlen": 0}, {"maxlen": 20}, {"minid": "5-0"}, {"minid": "99-0"},
     {"maxlen": 6, "minid": "8-0"}, {"maxlen": None, "minid": None}],
    ids=["maxlen_1", "maxlen_0", "maxlen_above_length", "minid", "minid_above_every_id",
         "both", "neither"],
)
async def test_xadd_trims_as_xtrim_would_after_the_add(h, trim):
    await fill(h, "trimmed", count=10)
    await fill(h, "plain", count=10)
    assert await h.xadd("trimmed", {"f": "new"}, id="11-0", **trim) == b"11-0"
    await h.xadd("plain", {"f": "new"}, id="11-0")
    await h.xtrim("plain", **trim)
    assert await h.xrange("trimmed") == await h.xrange("plain")
    assert (await h.xinfo_stream("trimmed"))["last-generated-id"] == b"11-0"


async def test_xadd_refuses_bad_trim_bounds_before_adding(h):
    await fill(h, count=3)
    with pytest.raises(ValueError) as raised:
        h.xadd("s", {"f": "v"}, minid="garbage")
    assert str(raised.value) == "Invalid stream ID for minid: garbage"
    with pytest.raises(ValueError):
        h.xadd("missing", {"f": "v"}, minid="5")
    with pytest.raises(OverflowError):
        h.xadd("s", {"f": "v"}, maxlen=-1)
    with pytest.raises(TypeError) as raised:
        h.xadd("s", {"f": "v"}, minid=5)
    assert str(raised.value).startswith("argument 'minid': ")
    assert await h.xlen("s") == 3
    assert await h.exists("missing") == 0


async def test_xdel(h):
    await fill(h)
    assert await h.xdel("s", b"1-0", "1-0", "9-9") == 1
    with pytest.raises(ValueError) as raised:
        h.xdel("s", "2-0", "x")
    assert str(raised.value) == "Invalid stream ID format: x"
    assert await h.xlen("s") == 2, "nothing deleted, not even 2-0"
    assert await h.xdel("missing", "1-0") == 0


async def test_xrange(h):
    await fill(h)
    assert await h.xrange("s") == [(b"1-0", {b"f": b"v1"}), (b"2-0", {b"f": b"v2"}),
                                   (b"3-0", {b"f": b"v3"})]
    assert [entry[0] for entry in await h.xrange("s", count=2)] == [b"1-0", b"2-0"]
    assert [entry[0] for entry in await h.xrange("s", "2-0", "2-0")] == [b"2-0"]
    assert await h.xrange("s", "3-0", "1-0") == []
    assert await h.xrange("missing") == []


@pytest.mark.parametrize(
    "arguments, text",
    [({"min": "+"}, "+"), ({"max": "-"}, "-"), ({"min": "0"}, "0"), ({"min": "(1-0"}, "(1-0")],
    ids=["plus_as_min", "minus_as_max", "bare_zero", "exclusive_prefix"],
)
async def test_xrange_refuses_ids_out_of_place(h, arguments, text):
    with pytest.raises(ValueError) as raised:
        h.xrange("s", **arguments)
    assert str(raised.value) == "Invalid stream ID format: " + text


async def test_xtrim(h):
    await fill(h, count=5)
    assert await h.xtrim("s") == 0
    assert await h.xtrim("s", maxlen=4, approximate=False) == 1
    assert await h.xtrim("s", minid="4-0") == 2
    assert [entry[0] for entry in await h.xrange("s")] == [b"4-0", b"5-0"]
    with pytest.raises(ValueError) as raised:
        h.xtrim("s", minid="abc")
    assert str(raised.value) == "Invalid stream ID for minid: abc"
    with pytest.raises(TypeError) as raised:
        h.xtrim("s", approximate=None)
    assert str(raised.value) == "argument 'approximate': 'None' is not an instance of 'bool'"


async def test_xread(h):
    await fill(h)
    assert await h.xread({"s": "$"}) is None
    assert await h.xread({"s": "0"}) == [[b"s", await h.xrange("s")]]
    assert await h.xread({"s": "1-0", "missing": "0"}, count=1) == [
        [b"s", [(b"2-0", {b"f": b"v2"})]]
    ]
    assert await h.xread({"s": "0"}, count=0) is None
    assert await h.xread({}) is None
    both = await h.xread({"s": "2-0", b"s": "0-0"})
    assert [stream[0] for stream in both] == [b"s", b"s"]
    assert [len(stream[1]) for stream in both] == [1, 3]


async def test_xread_refusals(h):
    await h.set("str", "x")
    with pytest.raises(ResponseError) as raised:
        await h.xread({"str": "0"})
    assert str(raised.value) == "WRONGTYPE Operation against a key holding the wrong kind of value"
    with pytest.raises(ValueError) as raised:
        h.xread({"s": "7"})
    assert str(raised.value) == "Invalid stream ID: 7"
    with pytest.raises(TypeError) as raised:
        h.xread({"s": 0})
    assert str(raised.value) == "'int' object is not an instance of 'Sequence'"
    with pytest.raises(TypeError) as raised:
        h.xread([("s", "0")])
    assert str(raised.value) == "argument 'streams': 'list' object is not an instance of 'dict'"


async def test_id_elements_as_bytes_are_decoded_with_replacement(h):
    await fill(h)
    assert await h.xdel("s", bytearray(b"1-0"), [50, 45, 48]) == 2
    with pytest.raises(ValueError) as raised:
        h.xdel("s", b"\xff-0")
    assert str(raised.value) == "Invalid stream ID format: \ufffd-0"


async def test_stream_last_id_is_a_plain_value(h):
    assert h._stream_last_id("s") is None
    await fill(h)
    await h.xdel("s", "3-0")
    assert h._stream_last_id("s") == b"3-0"
    await h.set("str", "x")
    assert h._stream_last_id("str") is None


async def test_xinfo_stream(h):
    await fill(h)
    assert await h.xinfo_stream("s") == {
        "length": 3,
        "radix-tree-keys": 3,
        "radix-tree-nodes": 4,
        "last-generated-id": b"3-0",
        "groups": 0,
        "first-entry": (b"1-0", {b"f": b"v1"}),
        "last-entry": (b"3-0", {b"f": b"v3"}),
    }
    assert list(await h.xinfo_stream("s")) == [
        "length", "radix-tree-keys", "radix-tree-nodes", "last-generated-id", "groups",
        "first-entry", "last-entry",
    ]
    await h.xgroup_create("empty", "g", mkstream=True)
    info = await h.xinfo_stream("empty")
    assert (info["length"], info["radix-tree-nodes"], info["last-generated-id"]) == (0, 1, b"0-0")
    assert info["first-entry"] is None and info["last-entry"] is None
    with pytest.raises(ResponseError) as raised:
        await h.xinfo_stream("k\xe9")
    assert str(raised.value) == "ERR no such key 'k\xe9'"


async def test_stream_methods_refuse_other_kinds(h):
    await h.set("str", "x")
    for make in (lambda: h.xlen("str"), lambda: h.xrange("str"),
                 lambda: h.xtrim("str", maxlen=0), lambda: h.xinfo_stream("str"),
                 lambda: h.xadd("str", {"f": "v"})):
        with pytest.raises(ResponseError) as raised:
            make()
        assert str(raised.value).startswith("WRONGTYPE")
