"""The memory of large values and of many small keys: the module leaves the host's allocator as
the host set it, dropping them hands it no pile of small blocks, and what they hand out outlives
them."""

import ctypes
import os
import threading

import pytest

import _halyard

FIELDS = 1_000


class MallocInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def system_allocator():
    """The C library when it is the one whose lists of freed small blocks mallinfo2 counts."""
    if "libasan" in os.environ.get("LD_PRELOAD", "") or "ASAN_OPTIONS" in os.environ:
        pytest.skip("the sanitizer's allocator replaces the system one")
    try:
        libc = ctypes.CDLL("libc.so.6")
        libc.mallinfo2.restype = MallocInfo
    except (OSError, AttributeError):
        pytest.skip("no glibc allocator to look at")
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]
    return libc


def test_the_hosts_freed_small_blocks_wait_on_the_allocators_fast_lists_beside_a_store():
    libc = system_allocator()
    h = _halyard.Halyard()
    h.hset("warm", mapping={f"f{i}": "v" for i in range(FIELDS)})
    blocks = [libc.malloc(48) for _ in range(2_000)]
    before = libc.mallinfo2().smblks
    for block in blocks:
        libc.free(block)
    # A few go to the thread's own cache; the rest stay on the fast lists until a later merge.
    assert libc.mallinfo2().smblks - before >= len(blocks) // 2


SMALL_KEYS = 20_000


async def test_a_delete_of_many_small_keys_gives_the_allocator_no_blocks_back():
    libc = system_allocator()
    h = _halyard.Halyard()
    names = [f"key:{i}" for i in range(SMALL_KEYS)]
    for i, name in enumerate(names):
        await h.set(name, f"value:{i}")
    kept = await h.get("key:7")
    before = libc.mallinfo2()
    assert await h.delete(*names) == SMALL_KEYS
    after = libc.mallinfo2()
    # A name and a value freed to the allocator block by block would give it back 64 bytes a key
    # (and the lists of freed small blocks would hold them until the next merge); the key map's
    # slabs keep the slots for its next keys instead.
    assert before.uordblks - after.uordblks < SMALL_KEYS * 64 // 10
    assert after.smblks <= before.smblks
    assert kept == b"value:7"
    assert await h.set("key:new", "v") is True


def large_values(h):
    h.hset("hash", mapping={f"f{i}": f"v{i}" for i in range(FIELDS)})
    h.sadd("set", *[f"m{i}" for i in range(FIELDS)])
    h.rpush("list", *[f"e{i}" for i in range(FIELDS)])
    for i in range(FIELDS):
        h.xadd("stream", {"f": f"s{i}"}, id=f"1-{i + 1}")


STREAM_ENTRIES = [(f"1-{i + 1}".encode(), {b"f": f"s{i}".encode()}) for i in range(FIELDS)]


async def test_reads_of_large_values_outlive_their_delete_and_expiry():
    h = _halyard.Halyard()
    large_values(h)
    read = (await h.hgetall("hash"), await h.smembers("set"), await h.lrange("list", 0, -1),
            await h.xrange("stream"))
    assert await h.delete("hash", "set", "stream") == 3
    await h.expire("list", 0)
    assert await h.exists("hash", "set", "list", "stream") == 0
    assert read[0] == {f"f{i}".encode(): f"v{i}".encode() for i in range(FIELDS)}
    assert read[1] == {f"m{i}".encode() for i in range(FIELDS)}
    assert read[2] == [f"e{i}".encode() for i in range(FIELDS)]
    assert read[3] == STREAM_ENTRIES


async def test_pops_that_empty_a_large_list_keep_their_elements():
    h = _halyard.Halyard()
    large_values(h)
    popped = await h.lpop("list", FIELDS - 1)
    last = await h.blpop("list", timeout=1)
    assert await h.exists("list") == 0
    assert popped == [f"e{i}".encode() for i in range(FIELDS - 1)]
    assert last == (b"list", f"e{FIELDS - 1}".encode())


async def test_saves_beside_deletes_of_large_values_write_whole_values(tmp_path):
    h = _halyard.Halyard()
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            large_values(h)
            h.delete("hash", "set", "list", "stream")

    worker = threading.Thread(target=churn)
    worker.start()
    try:
        for round_ in range(20):
            assert await h.save(str(tmp_path / f"round{round_}.dat")) is True
    finally:
        stop.set()
        worker.join()
    for round_ in range(20):
        loaded = _halyard.Halyard(persistence_path=str(tmp_path / f"round{round_}.dat"))
        fields = await loaded.hgetall("hash")
        assert fields in ({}, {f"f{i}".encode(): f"v{i}".encode() for i in range(FIELDS)})
        members = await loaded.smembers("set")
        assert len(members) in (0, FIELDS)
        elements = await loaded.lrange("list", 0, -1)
        assert elements in ([], [f"e{i}".encode() for i in range(FIELDS)])
        # The stream grows an entry per call, so a save may catch it part way.
        entries = await loaded.xrange("stream")
        assert entries == STREAM_ENTRIES[:len(entries)]
