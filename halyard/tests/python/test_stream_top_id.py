"""XADD on a loaded stream whose last_id lies below an entry's id: every front end (the method,
the script command and the pipeline entry) measures new ids against the greater of the two."""

import msgpack
import pytest
from redis.exceptions import ResponseError

import _halyard

NOT_ABOVE_TOP = "ERR The ID specified in XADD is equal or smaller than the target stream top item"


def stream_record(entries, last_id):
    """A data file entry for a stream: entries as (ms, seq, fields), last_id as (ms, seq)."""
    log = [[[ms, seq], [[f, v] for f, v in fields.items()]] for ms, seq, fields in entries]
    return [{"Stream": [log, list(last_id), []]}, None]


@pytest.fixture
def loaded(tmp_path):
    """A store loaded from a file whose stream s holds 3-0 and 5-0 under last_id 2-0."""
    path = tmp_path / "data.bin"
    record = stream_record([(3, 0, {b"f": b"old"}), (5, 0, {b"f": b"old"})], (2, 0))
    path.write_bytes(msgpack.packb([[[b"s", record]], []], use_bin_type=True))
    return _halyard.Halyard(str(path))


async def method_add(h, id):
    return await h.xadd("s", {"f": "new"}, id=id)


async def script_add(h, id):
    return await h.eval("return redis.call('XADD', KEYS[1], ARGV[1], 'f', 'new')", 1, "s", id)


async def pipeline_add(h, id):
    [result] = await h.execute_pipeline([("xadd", ("s", {"f": "new"}), {"id": id})])
    if isinstance(result, Exception):
        raise result
    return result


FRONT_ENDS = [method_add, script_add, pipeline_add]
FRONT_END_IDS = ["method", "script", "pipeline"]


@pytest.mark.parametrize("add", FRONT_ENDS, ids=FRONT_END_IDS)
@pytest.mark.parametrize("id", ["5-0", "4-0", "3-0", "2-5"])
async def test_an_id_at_or_below_the_last_entry_is_refused(loaded, add, id):
    with pytest.raises(ResponseError) as raised:
        await add(loaded, id)
    assert NOT_ABOVE_TOP in str(raised.value)
    assert await loaded.xrange("s") == [(b"3-0", {b"f": b"old"}), (b"5-0", {b"f": b"old"})]
    assert loaded._stream_last_id("s") == b"2-0"


@pytest.mark.parametrize("add", FRONT_ENDS, ids=FRONT_END_IDS)
async def test_an_id_above_the_last_entry_is_added(loaded, add):
    assert await add(loaded, "5-1") == b"5-1"
    assert (await loaded.xrange("s"))[-1] == (b"5-1", {b"f": b"new"})
    assert loaded._stream_last_id("s") == b"5-1"


@pytest.mark.parametrize("add", FRONT_ENDS, ids=FRONT_END_IDS)
async def test_an_automatic_id_lands_after_the_last_entry(loaded, add):
    added = await add(loaded, "*")
    ms, seq = (int(part) for part in added.split(b"-"))
    assert (ms, seq) > (5, 0)
    assert [entry_id for entry_id, _ in await loaded.xrange("s")] == [b"3-0", b"5-0", added]


async def test_last_id_loads_unchanged(loaded, tmp_path):
    assert loaded._stream_last_id("s") == b"2-0"
    assert (await loaded.xinfo_stream("s"))["last-generated-id"] == b"2-0"
