"""Consumer-group methods: groups, deliveries, acknowledgements, pending reports and claims."""

import pytest
from redis.exceptions import ResponseError

NOGROUP_S_G = "NOGROUP No such key 's' or consumer group 'g'"


@pytest.fixture
async def s(h):
    """Stream s with entries 1-0, 2-0, 3-0 (field f: v1, v2, v3) and group g from 0."""
    for i in range(1, 4):
        await h.xadd("s", {"f": f"v{i}"}, id=f"{i}-0")
    assert await h.xgroup_create("s", "g", "0") is True
    return h


def ids(read):
    return [(stream, [entry[0] for entry in entries]) for stream, entries in read]


async def test_default_start_is_the_last_id(h):
    await h.xadd("s", {"f": "v"}, id="5-0")
    await h.xgroup_create("s", "g")
    assert await h.xreadgroup("g", "c", {"s": ">"}) == []
    await h.xadd("s", {"f": "w"}, id="6-0")
    assert await h.xreadgroup("g", "c", {"s": ">"}) == [[b"s", [(b"6-0", {b"f": b"w"})]]]


async def test_xgroup_create_refusals(s):
    h = s
    with pytest.raises(ResponseError) as raised:
        await h.xgroup_create("s", "g")
    assert str(raised.value) == "BUSYGROUP Consumer Group name already exists"
    with pytest.raises(ResponseError) as raised:
        await h.xgroup_create("missing", "g")
    assert str(raised.value) == "ERR The XGROUP subcommand requires the key to exist"
    with pytest.raises(ValueError) as raised:
        h.xgroup_create("s", "g2", "abc")
    assert str(raised.value) == "Invalid stream ID format: abc"
    with pytest.raises(TypeError) as raised:
        h.xgroup_create("s", "g2", mkstream=None)
    assert str(raised.value) == "argument 'mkstream': 'None' is not an instance of 'bool'"
    assert await h.xgroup_create("new", "g", mkstream=True) is True
    assert await h.xlen("new") == 0


async def test_xgroup_destroy(s):
    h = s
    assert await h.xgroup_destroy("s", "g") == 1
    assert await h.xgroup_destroy("s", "g") == 0
    assert await h.xgroup_destroy("missing", "g") == 0


async def test_deliveries_and_history(s):
    h = s
    assert ids(await h.xreadgroup("g", "a", {"s": ">"}, count=2)) == [(b"s", [b"1-0", b"2-0"])]
    assert ids(await h.xreadgroup("g", "a", {"s": ">"}, noack=True)) == [(b"s", [b"3-0"])]
    assert await h.xreadgroup("g", "a", {"s": ">"}) == []
    assert ids(await h.xreadgroup("g", "a", {"s": "0"})) == [(b"s", [b"1-0", b"2-0", b"3-0"])]
    assert ids(await h.xreadgroup("g", "a", {"s": b"2-0"})) == [(b"s", [b"2-0", b"3-0"])]
    assert await h.xreadgroup("g", "nobody", {"s": "0"}) == []
    assert (await h.xpending("s", "g"))["pending"] == 3, "noack leaves them pending"
    assert [row[b"times_delivered"] for row in await h.xpending_range("s", "g")] == [1, 1, 1]


@pytest.mark.parametrize("block", [None, 0, 500], ids=["no_block", "block_0", "block_500"])
async def test_xreadgroup_refuses_dollar(s, block):
    with pytest.raises(ResponseError) as raised:
        s.xreadgroup("g", "a", {"s": "$"}, block=block)
    assert str(raised.value) == "ERR the $ ID meaning is only valid within XREAD"


async def test_xreadgroup_errors_name_the_command(s):
    h = s
    with pytest.raises(ResponseError) as raised:
        h.xreadgroup("g", "a", {"missing": ">"})
    assert str(raised.value) == (
        "NOGROUP No such key 'missing' or consumer group 'g' in XREADGROUP"
    )
    await h.xadd("other", {"f": "v"}, id="1-0")
    with pytest.raises(ResponseError):
        h.xreadgroup("g", "a", {"s": ">", "other": ">"})
    assert (await h.xpending("s", "g"))["pending"] == 3, "the first stream's deliveries stay"


async def test_xack(s):
    h = s
    await h.xreadgroup("g", "a", {"s": ">"})
    assert await h.xack("s", "g", b"1-0", "1-0", "2-0") == 2
    assert await h.xack("s", "g", "1-0") == 0
    assert await h.xack("missing", "g", "1-0") == 0
    with pytest.raises(ValueError) as raised:
        h.xack("s", "g", "3-0", "x")
    assert str(raised.value) == "Invalid stream ID format: x"
    assert (await h.xpending("s", "g"))["pending"] == 1


async def test_xpending(s):
    h = s
    assert await h.xpending("s", "g") == {"pending": 0, "min": None, "max": None, "consumers": []}
    await h.xreadgroup("g", "a", {"s": ">"}, count=2)
    await h.xreadgroup("g", "b", {"s": ">"})
    await h.xack("s", "g", "3-0")
    summary = await h.xpending("s", "g")
    assert summary == {"pending": 2, "min": "1-0", "max": "2-0",
                       "consumers": [{"name": b"a", "pending": 2}]}
    assert list(summary) == ["pending", "min", "max", "consumers"]
    with pytest.raises(ResponseError) as raised:
        h.xpending("s", "nogroup")
    assert str(raised.value) == "NOGROUP No such key 's' or consumer group 'nogroup' in XPENDING"


async def test_xpending_range(s):
    h = s
    await h.xreadgroup("g", "a", {"s": ">"}, count=1)
    await h.xreadgroup("g", "b", {"s": ">"})
    rows = await h.xpending_range("s", "g")
    assert [list(row) for row in rows][0] == [
        b"message_id", b"consumer", b"time_since_delivered", b"times_delivered"
    ]
    assert [(row[b"message_id"], row[b"consumer"]) for row in rows] == [
        (b"1-0", b"a"), (b"2-0", b"b"), (b"3-0", b"b")
    ]
    assert len(await h.xpending_range("s", "g", "2-0", "+", count=1)) == 1
    assert await h.xpending_range("s", "g", count=0) == []
    assert await h.xpending_range("s", "g", consumername="zz") == []
    assert len(await h.xpending_range("s", "g", consumername=b"b")) == 2
    assert await h.xpending_range("s", "g", idle=10**9) == []
    with pytest.raises(TypeError) as raised:
        h.xpending_range("s", "g", count=None)
    assert str(raised.value).startswith("argument 'count': ")


async def test_xclaim(s):
    h = s
    await h.xreadgroup("g", "a", {"s": ">"})
    assert await h.xclaim("s", "g", "b", 10**9, ["1-0"]) == []
    assert await h.xclaim("s", "g", "b", 0, ["1-0", b"2-0"]) == [
        (b"1-0", {b"f": b"v1"}), (b"2-0", {b"f": b"v2"})
    ]
    assert await h.xclaim("s", "g", "c", 0, ("3-0",), justid=True, retrycount=7) == [b"3-0"]
    rows = {row[b"message_id"]: row for row in await h.xpending_range("s", "g")}
    assert (rows[b"1-0"][b"consumer"], rows[b"1-0"][b"times_delivered"]) == (b"b", 2)
    assert (rows[b"3-0"][b"consumer"], rows[b"3-0"][b"times_delivered"]) == (b"c", 7)
    await h.xdel("s", "1-0")
    assert await h.xclaim("s", "g", "d", 0, ["1-0"], time=5) == []
    assert (await h.xpending_range("s", "g", "1-0", "1-0"))[0][b"consumer"] == b"d"


async def test_an_id_is_pending_under_one_consumer_and_one_xack_ends_it(s):
    h = s
    assert await h.xclaim("s", "g", "b", 0, ["2-0"], force=True, justid=True) == [b"2-0"]
    assert ids(await h.xreadgroup("g", "a", {"s": ">"})) == [(b"s", [b"1-0", b"2-0", b"3-0"])]
    assert await h.xclaim("s", "g", "c", 0, ["1-0"], justid=True) == [b"1-0"]
    assert await h.xautoclaim("s", "g", "d", 0, start_id="3-0") == (
        b"0-0", [(b"3-0", {b"f": b"v3"})], []
    )
    rows = await h.xpending_range("s", "g", "-", "+", 10)
    assert [(row[b"message_id"], row[b"consumer"]) for row in rows] == [
        (b"1-0", b"c"), (b"2-0", b"a"), (b"3-0", b"d")
    ]
    assert await h.xack("s", "g", "1-0", "2-0", "3-0") == 3
    assert (await h.xpending("s", "g"))["pending"] == 0


@pytest.mark.parametrize(
    "message_ids, error, text",
    [
        ("1-0", TypeError, None),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        ([5], TypeError, "'int' object is not an instance of 'Sequence'"),
        (["1"], ValueError, "Invalid stream ID: 1"),
    ],
    ids=["str", "int", "int_item", "bad_id"],
)
async def test_xclaim_message_id_refusals(s, message_ids, error, text):
    with pytest.raises(error) as raised:
        s.xclaim("s", "g", "c", 0, message_ids)
    if text is not None:
        assert str(raised.value) == text


async def test_xautoclaim(s):
    h = s
    assert await h.xautoclaim("s", "g", "b", 0) == (b"0-0", [], [])
    await h.xreadgroup("g", "a", {"s": ">"})
    await h.xdel("s", "2-0")
    assert await h.xautoclaim("s", "g", "b", 0, count=1) == (b"2-0", [(b"1-0", {b"f": b"v1"})], [])
    assert await h.xautoclaim("s", "g", "c", 0, start_id="2-0") == (
        b"0-0", [(b"3-0", {b"f": b"v3"})], [b"2-0"]
    )
    with pytest.raises(ValueError) as raised:
        h.xautoclaim("s", "g", "c", 0, start_id="x")
    assert str(raised.value) == "Invalid stream ID format: x"
    with pytest.raises(ResponseError) as raised:
        h.xautoclaim("s", "zz", "c", 0)
    assert str(raised.value).endswith(" in XAUTOCLAIM")


async def test_info_reports(s):
    h = s
    await h.xreadgroup("g", "a", {"s": ">"})
    await h.xack("s", "g", "1-0", "2-0", "3-0")
    assert await h.xinfo_groups("s") == [
        {"name": b"g", "consumers": 1, "pending": 0, "last-delivered-id": b"3-0"}
    ]
    assert await h.xinfo_consumers("s", "g") == [{"name": b"a", "pending": 0, "idle": 0}]
    assert await h.xinfo_groups("missing") == []
    with pytest.raises(ResponseError) as raised:
        h.xinfo_consumers("s", "zz")
    assert str(raised.value) == "NOGROUP No such key 's' or consumer group 'zz' in XINFO CONSUMERS"


@pytest.mark.parametrize(
    "call, command",
    [
        (lambda h: h.xreadgroup("g", "c", {"s": ">"}), "XREADGROUP"),
        (lambda h: h.xpending("s", "g"), "XPENDING"),
        (lambda h: h.xpending_range("s", "g"), "XPENDING"),
        (lambda h: h.xclaim("s", "g", "c", 0, ["1-0"]), "XCLAIM"),
        (lambda h: h.xautoclaim("s", "g", "c", 0), "XAUTOCLAIM"),
        (lambda h: h.xinfo_consumers("s", "g"), "XINFO CONSUMERS"),
    ],
    ids=["xreadgroup", "xpending", "xpending_range", "xclaim", "xautoclaim", "xinfo_consumers"],
)
async def test_missing_group_names_the_command(h, call, command):
    with pytest.raises(ResponseError) as raised:
        call(h)
    assert str(raised.value) == f"{NOGROUP_S_G} in {command}"


async def test_other_kinds_raise_the_plain_text(h):
    await h.set("s", "x")
    with pytest.raises(ResponseError) as raised:
        h.xgroup_create("s", "g")
    assert str(raised.value) == "WRONGTYPE Operation against a key holding the wrong kind of value"
    with pytest.raises(ResponseError) as raised:
        h.xinfo_groups("s")
    assert str(raised.value) == "WRONGTYPE Operation against a key holding the wrong kind of value"
