"""A child made by os.fork() uses the Halyard objects it inherited: blocking calls, listeners and
blocking stream reads work there, while the parent's own pending calls stay with the parent."""

import asyncio
import os
import queue
import signal
import sys
import threading
import time
import traceback

import pytest

import _halyard

# The address sanitizer's allocator is not fork-safe while other threads allocate: a child can
# hang in its first allocation, so these run against the plain build only.
pytestmark = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                reason="fork under the address sanitizer")

CHILD_TIMEOUT = 30


async def child_checks(h):
    # A blocking pop woken by a push made in the child.
    popped = h.blpop("k", 5)
    await asyncio.sleep(0.05)
    await h.rpush("k", "v")
    assert await popped == (b"k", b"v")

    # The parent's pending blpop on "parent-list" does not run here: the child's own gets the push.
    await h.rpush("parent-list", "for-the-child")
    assert await h.blpop("parent-list", 5) == (b"parent-list", b"for-the-child")

    # A listener started in the child receives a publish.
    sid = h._new_subscriber()
    await h.subscribe_channels(sid, [b"c"])
    q = queue.Queue()
    assert await h._subscribe_listener(sid, q) == sid
    assert await h.publish("c", "hello") == 2  # the parent's subscription is inherited too
    assert q.get(timeout=5) == {"type": "message", "pattern": None, "channel": b"c",
                                "data": b"hello"}

    # A blocking stream read woken by an append.
    read = h.xread({"s": "$"}, block=5000)
    await asyncio.sleep(0.05)
    added = await h.xadd("s", {"f": "v"})
    assert await read == [[b"s", [(added, {b"f": b"v"})]]]

    # Keys with a time to live are still reclaimed: the child's runtime gave the store a ticker.
    await h.set("short", "v", px=1)
    await asyncio.sleep(0.3)
    assert await h.exists("short") == 0


def run_child(body, h):
    """Forks; the child runs body(h) on a new event loop and exits 0 when it passed."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            asyncio.run(asyncio.wait_for(body(h), CHILD_TIMEOUT / 2))
            status = 0
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(status)
    return wait_for_child(pid)


def wait_for_child(pid):
    """The child's exit code; a child that has not ended within CHILD_TIMEOUT fails the test."""
    deadline = time.monotonic() + CHILD_TIMEOUT
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail("the child did not finish")
        time.sleep(0.02)


class ParentCalls:
    """A thread of the parent with an event loop on which a blocking pop and a listener wait."""

    def __init__(self, h):
        self.h = h
        self.ready = threading.Event()
        self.popped = None
        self.messages = queue.Queue()
        self.thread = threading.Thread(target=lambda: asyncio.run(self.run()))
        self.thread.start()
        assert self.ready.wait(10)

    async def run(self):
        sid = self.h._new_subscriber()
        await self.h.subscribe_channels(sid, [b"c"])
        await self.h._subscribe_listener(sid, self.messages)
        pending = self.h.blpop("parent-list", 0)
        self.ready.set()
        self.popped = await asyncio.wait_for(pending, CHILD_TIMEOUT * 2)


def test_a_child_uses_the_objects_it_inherited():
    h = _halyard.Halyard()
    parent = ParentCalls(h)
    time.sleep(0.1)  # the parent's waits are armed when the fork comes

    assert run_child(child_checks, h) == 0

    # The parent goes on as before: its pending pop and its listener still work.
    h.rpush("parent-list", "for-the-parent")
    parent.thread.join(10)
    assert parent.popped == (b"parent-list", b"for-the-parent")
    h.publish("c", "after")
    assert parent.messages.get(timeout=5)["data"] == b"after"


def test_a_child_of_a_child_uses_them_too():
    h = _halyard.Halyard()
    h.set("k0", "v")

    async def grandchild(h):
        assert await h.get("k0") == b"v"
        popped = h.blpop("k", 5)
        await asyncio.sleep(0.05)
        await h.rpush("k", "v")
        assert await popped == (b"k", b"v")

    async def child(h):
        popped = h.blpop("first", 5)
        await h.rpush("first", "x")
        assert await popped == (b"first", b"x")
        assert await asyncio.to_thread(run_child, grandchild, h) == 0

    assert run_child(child, h) == 0


def mappings_of(size):
    """The start addresses of this process's mappings of `size` bytes, give or take a MiB."""
    starts = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            start, end = (int(x, 16) for x in line.split()[0].split("-"))
            if size <= end - start < size + (1 << 20):
                starts.add(start)
    return starts


def test_a_child_that_makes_no_call_reclaims_expired_keys():
    """The ticker of an inherited store runs in the child from the fork on: the child below never
    calls the module, and the large value whose key expires there is freed all the same (its
    mapping leaves the child's address space; reading the key would expire it lazily instead).
    The mapping is named before the fork, so the child sees it go however late it starts."""
    size = 40 << 20  # above what the allocator serves from its heap: freeing it unmaps it
    before = mappings_of(size)
    h = _halyard.Halyard()
    h.set("large", bytes(size), px=300)
    [value] = mappings_of(size) - before

    async def wait_for_the_sweep(h):
        while value in mappings_of(size):
            await asyncio.sleep(0.02)

    assert run_child(wait_for_the_sweep, h) == 0


def test_forks_while_workers_are_busy_leave_usable_children():
    """Forks land at random moments of the parent's background work; every child must be able to
    take the store's locks and run blocking calls."""
    h = _halyard.Halyard()
    stop = threading.Event()

    def churn():
        async def loop():
            while not stop.is_set():
                popped = h.blpop("churn", 1)
                await h.rpush("churn", "x")
                await popped
                await h.set("t", "v", px=1)
        asyncio.run(loop())

    worker = threading.Thread(target=churn)
    worker.start()
    try:
        async def quick(h):
            popped = h.blpop("k", 5)
            await h.rpush("k", "v")
            assert await popped == (b"k", b"v")
            assert await h.set("x", "y")

        for _ in range(20):
            assert run_child(quick, h) == 0
    finally:
        stop.set()
        worker.join(10)


def leave_to_the_expiry(h):
    """Sets a key with a time to live and a large value; gives the value's mapping, which goes
    once the background expiry has reclaimed the key, with nobody reading it."""
    size = 40 << 20
    before = mappings_of(size)
    h.set("large", bytes(size), px=300)
    [value] = mappings_of(size) - before
    return value, size


async def pop_and_sweep(h, swept):
    popped = h.blpop("k", 5)
    await h.rpush("k", "v")
    assert await popped == (b"k", b"v")
    value, size = swept
    while value in mappings_of(size):
        await asyncio.sleep(0.02)


def return_from_the_thread():
    pass


def exit_from_the_thread():
    sys.exit(0)


@pytest.mark.parametrize("end", [return_from_the_thread, exit_from_the_thread])
@pytest.mark.parametrize("outlived", [False, True], ids=["alone", "outlived by a later thread"])
def test_a_child_forked_from_a_thread_ends_with_its_last_thread(end, outlived):
    """The forking thread is the child's only thread, and the child has no main program to end it:
    it ends when its last thread does, and the runtime's threads, started anew there (the ticker
    runs until then), must not keep it alive. A failed check in the child ends it with status 1."""
    h = _halyard.Halyard()

    def checked(swept):
        try:
            asyncio.run(asyncio.wait_for(pop_and_sweep(h, swept), CHILD_TIMEOUT / 2))
        except BaseException:
            traceback.print_exc()
            os._exit(1)

    def in_the_child():
        swept = leave_to_the_expiry(h)
        if outlived:
            first = threading.current_thread()

            def later():
                first.join()
                checked(swept)

            threading.Thread(target=later).start()
        else:
            checked(swept)
        end()

    forked = queue.Queue()

    def fork():
        pid = os.fork()
        if pid == 0:
            in_the_child()
        else:
            forked.put(pid)

    thread = threading.Thread(target=fork)
    thread.start()
    thread.join()
    assert wait_for_child(forked.get()) == 0
