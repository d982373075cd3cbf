"""The subscriber listener: delivery of published messages to the host's queue, stopping and
replacing listeners."""

import asyncio
import gc
import queue
import subprocess
import sys
import textwrap
import time
import weakref

import pytest
from counting_loop import CountingLoop, busy_until


def received(q, count, timeout=5):
    return [q.get(timeout=timeout) for _ in range(count)]


def nothing_more(q, wait=0.2):
    with pytest.raises(queue.Empty):
        q.get(timeout=wait)


async def listening(h, channels=(), patterns=()):
    sid = h._new_subscriber()
    if channels:
        await h.subscribe_channels(sid, list(channels))
    if patterns:
        await h.psubscribe_patterns(sid, list(patterns))
    q = queue.Queue()
    future = h._subscribe_listener(sid, q)
    assert isinstance(future, asyncio.Future)
    assert await future == sid
    return sid, q


async def test_every_listener_gets_every_message_as_a_dict(h):
    _, qa = await listening(h, channels=[b"a"])
    _, qb = await listening(h, channels=[b"b"])
    assert await h.publish("a", "hello") == 1
    expected = {"type": "message", "pattern": None, "channel": b"a", "data": b"hello"}
    for q in (qa, qb):
        (got,) = received(q, 1)
        assert got == expected
        assert list(got) == ["type", "pattern", "channel", "data"]


async def test_pattern_message_comes_before_channel_message(h):
    _, q = await listening(h, channels=[b"news"], patterns=[b"n*"])
    assert await h.publish("news", "x") == 2
    assert received(q, 2) == [
        {"type": "pmessage", "pattern": b"n*", "channel": b"news", "data": b"x"},
        {"type": "message", "pattern": None, "channel": b"news", "data": b"x"},
    ]


async def test_messages_arrive_in_publish_order(h):
    _, q = await listening(h, channels=[b"c"])
    for i in range(200):
        await h.publish("c", str(i))
    assert [m["data"] for m in received(q, 200)] == [str(i).encode() for i in range(200)]


async def test_script_publish_reaches_the_listener(h):
    _, q = await listening(h)
    await h.eval("return redis.call('PUBLISH', 'c', 'from-script')", 0)
    assert received(q, 1) == [
        {"type": "message", "pattern": None, "channel": b"c", "data": b"from-script"}
    ]


async def test_stop_ends_delivery_before_the_future_is_awaited(h):
    sid, q = await listening(h, channels=[b"c"])
    stopped = h._stop_subscriber_listener(sid)
    await h.publish("c", "late")
    assert await stopped is None
    nothing_more(q)
    assert await h.pubsub_channels() == []


class Collecting:
    """A host queue that keeps what it is given and can be watched through a weak reference."""

    def __init__(self):
        self.items = []

    def put_nowait(self, item):
        self.items.append(item)


# Each stops the subscriber's listener within the same step as its subscribe call.
def stop_listener(h, sid, subscribed):
    return h._stop_subscriber_listener(sid)


def cancel_then_stop(h, sid, subscribed):
    subscribed.cancel()
    return h._stop_subscriber_listener(sid)


def close(h, sid, subscribed):
    return h._aclose()


def close_sync(h, sid, subscribed):
    return h._close()


@pytest.mark.parametrize("stop", [stop_listener, cancel_then_stop, close, close_sync],
                         ids=lambda stop: stop.__name__)
async def test_a_stop_before_the_subscribe_completes_holds(h, stop):
    # A subscriber without a listener keeps "c" subscribed through every stop, so that each
    # publish is sent to the listeners.
    await h.subscribe_channels(h._new_subscriber(), [b"c"])
    queues = []
    for _ in range(300):
        sid = h._new_subscriber()
        await h.subscribe_channels(sid, [b"c"])
        q = Collecting()
        queues.append(weakref.ref(q))
        subscribed = h._subscribe_listener(sid, q)
        stopping = stop(h, sid, subscribed)
        await asyncio.wait([subscribed])
        await stopping
        await h.publish("c", "after the stop")
        del q, subscribed
    await asyncio.sleep(0.1)
    await h.publish("c", "later")
    await asyncio.sleep(0.1)
    fed = [ref() for ref in queues if ref() is not None and ref().items]
    assert fed == []
    # The ended listeners give their queues up; the releases are carried out by a later call.
    deadline = time.monotonic() + 5
    while any(ref() is not None for ref in queues) and time.monotonic() < deadline:
        await h.pubsub_numpat()
        gc.collect()
        await asyncio.sleep(0.01)
    assert [ref for ref in queues if ref() is not None] == []


async def test_stop_without_a_listener_resolves_and_removes_subscriptions(h):
    sid = h._new_subscriber()
    await h.subscribe_channels(sid, [b"c"])
    await h.psubscribe_patterns(sid, [b"p*"])
    assert await asyncio.wait_for(h._stop_subscriber_listener(sid), 5) is None
    assert await h.pubsub_numsub([b"c"]) == [(b"c", 0)]
    assert await h.pubsub_numpat() == 0


async def test_a_second_listener_for_one_id_replaces_the_first(h):
    sid, first = await listening(h, channels=[b"c"])
    second = queue.Queue()
    await h._subscribe_listener(sid, second)
    await asyncio.sleep(0.05)
    await h.publish("c", "x")
    assert received(second, 1)[0]["data"] == b"x"
    nothing_more(first)


async def test_a_raising_queue_ends_the_listener_silently(h):
    class Refusing:
        calls = 0

        def put_nowait(self, item):
            Refusing.calls += 1
            raise queue.Full

    sid = h._new_subscriber()
    await h.subscribe_channels(sid, [b"c"])
    await h._subscribe_listener(sid, Refusing())
    await h.publish("c", "one")
    deadline = time.monotonic() + 60
    while Refusing.calls == 0 and time.monotonic() < deadline:
        await asyncio.sleep(0.01)
    await h.publish("c", "two")
    await asyncio.sleep(0.1)
    assert Refusing.calls == 1
    assert await asyncio.wait_for(h._stop_subscriber_listener(sid), 5) is None


async def test_close_stops_listeners_and_later_ones_run(h):
    _, q = await listening(h, channels=[b"c"])
    await h._aclose()
    await h.publish("c", "after-close")
    nothing_more(q)
    _, fresh = await listening(h, channels=[b"c"])
    await h.publish("c", "x")
    assert received(fresh, 1)[0]["data"] == b"x"


def test_listener_methods_need_a_running_loop(h):
    sid = h._new_subscriber()
    h.subscribe_channels(sid, [b"c"])
    with pytest.raises(RuntimeError):
        h._subscribe_listener(sid, queue.Queue())
    with pytest.raises(RuntimeError):
        h._stop_subscriber_listener(sid)
    # The stop happened before the loop was looked up.
    assert asyncio.run(_channels(h)) == []


async def _channels(h):
    return await h.pubsub_channels()


def test_a_lagging_listener_reports_the_loss_and_delivers_the_newest(tmp_path):
    script = textwrap.dedent(
        """\
        import asyncio, threading, _halyard

        class Slow:
            def __init__(self):
                self.items = []
                self.inside = threading.Event()
                self.gate = threading.Event()
            def put_nowait(self, item):
                self.inside.set()
                self.gate.wait()
                self.items.append(item["data"])

        async def main():
            h = _halyard.Halyard()
            sid = h._new_subscriber()
            await h.subscribe_channels(sid, [b"c"])
            q = Slow()
            await h._subscribe_listener(sid, q)
            await h.publish("c", "first")
            # Once the listener waits inside put_nowait, every publish goes to its buffer.
            await asyncio.get_running_loop().run_in_executor(None, q.inside.wait, 60)
            for i in range(5000):
                await h.publish("c", str(i))
            q.gate.set()
            for _ in range(200):
                if len(q.items) == 4097:
                    break
                await asyncio.sleep(0.05)
            print(len(q.items), q.items[1].decode(), q.items[-1].decode())

        asyncio.run(main())
        """
    )
    done = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["4097", "904", "4999"]
    assert done.stderr == "halyard pubsub: subscriber lagged, 904 messages dropped\n"


LISTENER_TASKS = 20


def test_tasks_nobody_holds_awaiting_listener_calls_resume(h):
    """A task nobody holds, awaiting a listener call, resumes although a collection runs while its
    completion waits for the busy loop."""
    loop = CountingLoop()
    resumed = []

    async def subscribe(sid):
        resumed.append(("subscribed", await h._subscribe_listener(sid, queue.Queue())))

    async def stop(sid):
        resumed.append(("stopped", await h._stop_subscriber_listener(sid), sid))

    async def main():
        ids = [h._new_subscriber() for _ in range(LISTENER_TASKS)]
        for step in (subscribe, stop):
            handed = loop.handed
            tasks = [weakref.ref(asyncio.ensure_future(step(sid))) for sid in ids]
            await asyncio.sleep(0)  # each task now awaits its future
            busy_until(lambda: loop.handed >= handed + LISTENER_TASKS)
            gc.collect()
            # Every task resumes and ends, or is collected pending.
            while any(task() is not None and not task().done() for task in tasks):
                await asyncio.sleep(0)
                gc.collect()
        return ids

    try:
        ids = loop.run_until_complete(main())
    finally:
        loop.close()
    assert sorted(resumed) == sorted([("subscribed", sid) for sid in ids] +
                                     [("stopped", None, sid) for sid in ids])
