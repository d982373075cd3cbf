"""Blocking list methods: blpop, brpop and blmove with the asyncio future and its task."""

import asyncio
import gc
import math
import os
import random
import threading
import time
import weakref

import pytest
import redis.exceptions
from counting_loop import CountingLoop, busy_until

import _halyard
from unread_pops import lose_an_element


async def test_blpop_returns_an_asyncio_future_of_the_running_loop(h):
    await h.rpush("l", "a")
    future = h.blpop("l")
    assert isinstance(future, asyncio.Future)
    assert future.get_loop() is asyncio.get_running_loop()
    assert await future == (b"l", b"a")


async def test_data_already_there_is_taken_from_the_first_key_in_order(h):
    await h.rpush("second", "x", "y")
    await h.rpush("third", "z")
    assert await h.blpop(["missing", "second", "third"], 1) == (b"second", b"x")
    assert await h.brpop(("third", "second"), 1) == (b"third", b"z")
    assert await h.blpop(b"second") == (b"second", b"y")
    assert await h.exists("second", "third") == 0


@pytest.mark.parametrize("method", ["blpop", "brpop"])
async def test_a_waiting_pop_completes_on_a_push(h, method):
    future = getattr(h, method)(["a", "b"], 5)
    await asyncio.sleep(0.05)
    assert not future.done()
    await h.rpush("b", "1", "2")
    expected = b"1" if method == "blpop" else b"2"
    assert await asyncio.wait_for(future, 5) == (b"b", expected)


async def test_a_push_elsewhere_does_not_end_the_wait(h):
    started = time.monotonic()
    future = h.blpop("empty", 0.3)
    await asyncio.sleep(0.05)
    await h.rpush("other", "x")
    assert await future is None
    assert time.monotonic() - started >= 0.29
    assert await h.lrange("other", 0, -1) == [b"x"]


async def test_two_waiters_and_one_push(h):
    waits = [h.blpop("l", 60), h.blpop("l", 60)]
    await asyncio.sleep(0.05)  # mostly both wait by now; a push before that is taken alike
    await h.lpush("l", "only")
    done, waiting = await asyncio.wait(waits, timeout=60, return_when=asyncio.FIRST_COMPLETED)
    assert [future.result() for future in done] == [(b"l", b"only")]
    # The other waits on until the shutdown ends it.
    await h._aclose()
    assert await asyncio.wait_for(waiting.pop(), 5) is None


# The milliseconds each timeout waits are checked in the module's C++ tests; here a wait ends with
# None, never before its time, and the bound of a minute only catches one that waits forever.
@pytest.mark.parametrize(
    "timeout, at_least",
    [(0.0001, 0.0), (0.2, 0.19), (math.nan, 0.0)],
    ids=["tiny", "fifth_of_a_second", "nan"],
)
async def test_timeouts_end_with_none(h, timeout, at_least):
    started = time.monotonic()
    assert await asyncio.wait_for(h.blpop("l", timeout), 60) is None
    assert time.monotonic() - started >= at_least


@pytest.mark.parametrize("timeout", [None, 0, -0.0], ids=["none", "zero", "negative_zero"])
async def test_no_timeout_waits_until_shutdown(h, timeout):
    waits = [h.blpop("l", timeout), h.brpop("l"), h.blmove("l", "m", 0)]
    await asyncio.sleep(0.1)
    assert not any(w.done() for w in waits)
    await h._aclose()
    assert await asyncio.wait_for(asyncio.gather(*waits), 5) == [None, None, None]


async def test_after_shutdown_a_call_still_takes_what_is_there(h):
    await h._aclose()
    await h.rpush("l", "a")
    assert await h.blpop("l") == (b"l", b"a")
    assert await asyncio.wait_for(h.blpop("l"), 5) is None


async def test_blmove_waits_for_an_element(h):
    future = h.blmove("src", "dst", 5, "RIGHT", b"left")
    await asyncio.sleep(0.05)
    await h.rpush("src", "a", "b")
    assert await asyncio.wait_for(future, 5) == b"b"
    assert await h.lrange("dst", 0, -1) == [b"b"]
    assert await h.blmove("src", "dst", 1) == b"a"
    assert await h.lrange("dst", 0, -1) == [b"b", b"a"]


async def test_blmove_wakes_a_blpop_on_its_destination(h):
    waiting = h.blpop("dst", 5)
    await asyncio.sleep(0.05)
    await h.rpush("src", "x")
    assert await h.blmove("src", "dst", 1) == b"x"
    assert await asyncio.wait_for(waiting, 5) == (b"dst", b"x")


async def test_store_errors_complete_the_future(h):
    await h.set("s", "text")
    await h.rpush("l", "a")
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        await h.blpop(["s", "l"], 1)
    assert str(caught.value).startswith("WRONGTYPE")
    with pytest.raises(redis.exceptions.ResponseError):
        await h.blmove("l", "s", 1)
    assert await h.lrange("l", 0, -1) == [b"a"]


async def test_a_store_error_after_a_wake_up(h):
    future = h.brpop(["s", "l"], 5)
    await asyncio.sleep(0.05)
    await h.set("s", "text")
    await h.rpush("other", "x")
    with pytest.raises(redis.exceptions.ResponseError):
        await asyncio.wait_for(future, 5)


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda h: h.blpop([], -1), redis.exceptions.ResponseError,
         "ERR wrong number of arguments for 'blpop' command"),
        (lambda h: h.brpop((), 1), redis.exceptions.ResponseError,
         "ERR wrong number of arguments for 'brpop' command"),
        (lambda h: h.blpop("l", -0.5), ValueError, "timeout must be a non-negative number"),
        (lambda h: h.blmove("a", "b", -1), ValueError, "timeout must be a non-negative number"),
        (lambda h: h.blmove("a", "b", -1, "up"), redis.exceptions.ResponseError,
         "ERR syntax error: expected LEFT or RIGHT, got up"),
        (lambda h: h.blmove("a", "b", 1, "left", "DOWN"), redis.exceptions.ResponseError,
         "ERR syntax error: expected LEFT or RIGHT, got DOWN"),
        (lambda h: h.blpop("l", "1"), TypeError,
         "argument 'timeout': must be real number, not str"),
        (lambda h: h.blmove("a", "b", None), TypeError,
         "argument 'timeout': must be real number, not NoneType"),
        (lambda h: h.blpop(1), TypeError, "expected str or bytes"),
        (lambda h: h.blmove(1, "b", -1), TypeError, "expected str or bytes"),
    ],
    ids=["blpop_no_keys_before_negative", "brpop_no_keys", "negative_timeout",
         "blmove_negative_timeout", "blmove_word_before_timeout", "blmove_dest_word",
         "timeout_str", "blmove_timeout_none", "key_int", "blmove_name_before_timeout"],
)
async def test_argument_errors_are_raised_by_the_call(h, call, error, text):
    with pytest.raises(error) as caught:
        call(h)
    assert str(caught.value) == text


async def test_blmove_without_timeout_is_a_binding_error(h):
    with pytest.raises(TypeError) as caught:
        h.blmove("a", "b")
    assert str(caught.value) == "Halyard.blmove() missing 1 required positional argument: 'timeout'"


def test_without_a_running_loop_the_call_raises(h):
    with pytest.raises(RuntimeError):
        h.blpop("l", 1)


async def test_cancelling_the_future_leaves_the_element(h):
    future = h.blpop("l")
    await asyncio.sleep(0.05)
    future.cancel()
    await asyncio.sleep(0.05)
    await h.rpush("l", "a")
    await asyncio.sleep(0.05)
    assert await h.lrange("l", 0, -1) == [b"a"]


async def drain(h, keys, until_count, received, seconds=10):
    """Pops every list empty, again and again, until `until_count` elements are accounted for
    (popped here or in `received`); cancelled waits give their elements back from worker
    threads, so the last ones may arrive a little later."""
    drained = []
    deadline = time.monotonic() + seconds
    while True:
        for key in keys:
            drained += await h.lpop(key, 1000) or []
        if len(received) + len(drained) >= until_count or time.monotonic() > deadline:
            return drained
        await asyncio.sleep(0.01)


async def test_cancelled_pops_lose_no_element(h):
    rng = random.Random(20260)
    keys = ["k0", "k1", "k2"]
    pushed, received, waiting = [], [], set()

    def collect():
        for future in [f for f in waiting if f.done()]:
            waiting.discard(future)
            if not future.cancelled() and future.result() is not None:
                received.append(future.result()[1])

    for _ in range(300):
        for _ in range(rng.randint(1, 6)):
            pop = rng.choice([h.blpop, h.brpop])
            waiting.add(pop(rng.sample(keys, 2), rng.choice([0, 5])))
        for _ in range(rng.randint(1, 6)):
            element = b"e%d" % len(pushed)
            pushed.append(element)
            await rng.choice([h.lpush, h.rpush])(rng.choice(keys), element)
        if rng.random() < 0.5:
            await asyncio.sleep(0)
        for future in rng.sample(sorted(waiting, key=id), len(waiting) // 2):
            future.cancel()
        await asyncio.sleep(rng.choice([0, 0, 0.001]))
        collect()
    for future in waiting:
        future.cancel()
    await asyncio.sleep(0)
    collect()

    drained = await drain(h, keys, len(pushed), received)
    assert sorted(received + drained) == sorted(pushed)


# Fewer rounds under the sanitizers, where each costs several times more.
CANCEL_ROUNDS = 400 if "ASAN_OPTIONS" in os.environ else 4000


async def test_pops_cancelled_at_varying_moments_lose_no_element(h):
    """Start the pop, push one element, let the loop run 0 to 3 times, cancel: the element is
    answered (to the awaiting task, or on the future itself) or back in the list, never both.
    The cancel lands before the task pops, while the result is on its way to the loop, and after
    the result was set but before the awaiting task resumed with it."""
    answered, pushed = [], []
    for i in range(CANCEL_ROUNDS):
        pop = h.blpop if i % 2 else h.brpop
        element = b"e%d" % i
        pushed.append(element)
        if i % 3:
            async def awaiting(pop=pop):
                return await pop("k")

            waiter = asyncio.ensure_future(awaiting())
        else:
            waiter = pop("k")
        await h.rpush("k", element)
        for _ in range(i % 4):
            await asyncio.sleep(0)
        waiter.cancel()
        try:
            answered.append((await waiter)[1])
        except asyncio.CancelledError:
            pass
    drained = await drain(h, ["k"], len(pushed), answered)
    assert sorted(answered + drained) == sorted(pushed)


@pytest.mark.parametrize("method", ["blpop", "brpop"])
async def test_a_cancelled_pop_puts_the_element_back_where_it_was(h, method):
    await h.rpush("l", "a", "b", "c")
    future = getattr(h, method)("l")
    time.sleep(0.05)  # the task pops meanwhile; the loop cannot deliver its result yet
    future.cancel()
    deadline = time.monotonic() + 10
    while await h.llen("l") < 3 and time.monotonic() < deadline:
        await asyncio.sleep(0.01)
    assert await h.lrange("l", 0, -1) == [b"a", b"b", b"c"]


async def test_a_push_from_another_thread_wakes_the_wait(h):
    future = h.blpop("l", 5)
    await asyncio.sleep(0.05)
    pusher = threading.Thread(target=lambda: h.rpush("l", "t"))
    pusher.start()
    pusher.join()
    assert await asyncio.wait_for(future, 5) == (b"l", b"t")


async def test_an_infinite_timeout_waits_like_none(h):
    future = h.blpop([memoryview(b"l")], math.inf)
    await asyncio.sleep(0.05)
    assert not future.done()
    await h.rpush("l", "x")
    assert await asyncio.wait_for(future, 5) == (b"l", b"x")


# Fewer rounds under the sanitizers, where each costs several times more.
SHARED_ROUNDS = 200 if "ASAN_OPTIONS" in os.environ else 2000


@pytest.mark.parametrize("method", ["blpop", "brpop"])
@pytest.mark.parametrize("cancelled_awaits_first", [False, True],
                         ids=["kept_awaits_first", "cancelled_awaits_first"])
async def test_a_result_awaited_twice_reaches_the_task_that_was_not_cancelled(
        h, method, cancelled_awaits_first):
    """Two tasks await one future; a done callback registered before the awaits cancels one of
    them, so that task wakes after the result was set. The other task gets the element, which
    is not back in the list as well, and the future keeps its result."""
    received, pushed = [], []
    for i in range(SHARED_ROUNDS):
        future = getattr(h, method)("k")
        tasks = {}
        future.add_done_callback(lambda _: tasks["cancelled"].cancel())

        async def awaiting():
            return await future

        for name in (["cancelled", "kept"] if cancelled_awaits_first else ["kept", "cancelled"]):
            tasks[name] = asyncio.ensure_future(awaiting())
        await asyncio.sleep(0)  # both tasks are now awaiting the future
        element = b"e%d" % i
        pushed.append(element)
        await h.rpush("k", element)
        key_and_element = await asyncio.wait_for(tasks["kept"], 10)
        with pytest.raises(asyncio.CancelledError):
            await tasks["cancelled"]
        assert not future.cancelled()
        assert future.exception() is None
        assert future.result() == key_and_element
        received.append(key_and_element[1])
    drained = await drain(h, ["k"], len(pushed), received)
    assert sorted(received + drained) == sorted(pushed)


async def test_a_result_read_on_the_future_stays_when_its_awaiting_task_is_cancelled(h):
    """A done callback reads the result, and the task awaiting the future is cancelled before
    it resumed: the element was received by the callback and does not go back."""
    read = []
    for i in range(SHARED_ROUNDS // 10):
        future = h.blpop("k")

        async def awaiting(future=future):
            return await future

        task = asyncio.ensure_future(awaiting())
        future.add_done_callback(lambda f: read.append(f.result()[1]))
        future.add_done_callback(lambda _, task=task: task.cancel())
        await asyncio.sleep(0)  # the task now awaits the future
        await h.rpush("k", b"e%d" % i)
        with pytest.raises(asyncio.CancelledError):
            await asyncio.wait_for(task, 10)
    await asyncio.sleep(0)
    assert await h.llen("k") == 0
    assert len(read) == SHARED_ROUNDS // 10


async def test_a_dropped_pop_takes_nothing_for_nobody(h):
    """A blocking pop whose future nobody holds (a missing await) may take an element; once the
    loop has handed it to that future it goes back, so every pushed element stays."""
    pushed = []
    for i in range(SHARED_ROUNDS // 10):
        getattr(h, "blpop" if i % 2 else "brpop")("k")
        gc.collect()
        element = b"e%d" % i
        pushed.append(element)
        await h.rpush("k", element)
        await asyncio.sleep(0)
    drained = await drain(h, ["k"], len(pushed), [], seconds=30)
    assert sorted(drained) == sorted(pushed)


def pending_futures(done_too=False):
    """The futures (tasks aside) still pending, or still there, once the collector has run."""
    gc.collect()
    return sum(1 for o in gc.get_objects()
               if isinstance(o, asyncio.Future) and not isinstance(o, asyncio.Task)
               and (done_too or not o.done()))


DROPPED_CALLS = 600 if "ASAN_OPTIONS" in os.environ else 3000


async def test_dropped_blocking_calls_end_their_waits(h):
    """Calls whose futures nobody keeps (a missing await; a wait that gave up on them) end:
    their futures are freed, and a consumer that comes after them gets every element pushed,
    in order, with none moved or taken by a dead wait."""
    before = pending_futures()
    for i in range(DROPPED_CALLS):
        kind = i % 5
        if kind == 0:
            h.blpop("q", 0)
        elif kind == 1:
            h.brpop(["q", "r"], 0)
        elif kind == 2:
            h.blmove("q", "moved", 0)
        elif kind == 3:
            h.xread({"s": "$"}, block=0)
        else:
            await asyncio.wait({h.blpop("q", 0)}, timeout=0)
    assert pending_futures() == before
    received = []
    for i in range(200):
        consumer = h.blpop("q", 0)
        await h.rpush("q", b"e%d" % i)
        received.append((await asyncio.wait_for(consumer, 60))[1])
    assert received == [b"e%d" % i for i in range(200)]
    assert await h.exists("q", "moved") == 0


@pytest.mark.parametrize("reader", ["task", "gather", "shield", "callback"])
async def test_a_reader_nobody_holds_still_gets_the_result(h, reader):
    """The loop holds tasks only weakly: what awaits the future, itself unreferenced, keeps it and
    the wait alive until the result is read, and nothing keeps it after that."""
    received = []
    before = pending_futures(done_too=True)

    async def awaiting(awaitable):
        received.append(await awaitable)

    for _ in range(5):
        future = h.blpop("q", 0)
        if reader == "task":
            asyncio.ensure_future(awaiting(future))
        elif reader == "gather":
            asyncio.ensure_future(awaiting(asyncio.gather(future)))
        elif reader == "shield":
            asyncio.ensure_future(awaiting(asyncio.shield(future)))
        else:
            future.add_done_callback(lambda f: received.append(f.result()))
        del future
    await asyncio.sleep(0)
    gc.collect()
    await h.rpush("q", *[b"e%d" % i for i in range(5)])
    deadline = time.monotonic() + 60
    while len(received) < 5 and time.monotonic() < deadline:
        await asyncio.sleep(0.01)
    flat = [r[0] if isinstance(r, list) else r for r in received]
    assert sorted(flat) == [(b"q", b"e%d" % i) for i in range(5)]
    assert await h.llen("q") == 0
    await asyncio.sleep(0)  # the last done callbacks run
    assert pending_futures(done_too=True) == before


async def test_a_blocking_future_takes_done_callbacks_as_any_future_does(h):
    """Its callbacks run in the context given, or the caller's; one added after the result runs
    too; one removed does not run and keeps nothing; a wrong call, of either method, is
    refused."""
    import contextvars

    marker = contextvars.ContextVar("marker", default="caller's")
    given = contextvars.copy_context()
    given.run(marker.set, "given")
    ran = []
    before = pending_futures()
    future = h.blpop("q", 0)
    future.add_done_callback(lambda f: ran.append(("default", marker.get())))
    future.add_done_callback(lambda f: ran.append(("given", marker.get())), context=given)
    removed = lambda f: ran.append(("removed", marker.get()))  # noqa: E731
    future.add_done_callback(removed)
    assert future.remove_done_callback(removed) == 1
    for wrong in ((), (print, print)):
        with pytest.raises(TypeError):
            future.add_done_callback(*wrong)
    with pytest.raises(TypeError):
        future.add_done_callback(print, loop=None)
    await h.rpush("q", b"e")
    assert await future == (b"q", b"e")
    with pytest.raises(TypeError):
        future.result(None)
    future.add_done_callback(lambda f: ran.append(("after", f.result()[1])))
    await asyncio.sleep(0)
    assert ran == [("default", "caller's"), ("given", "given"), ("after", b"e")]
    del future
    dropped = h.blpop("q", 0)
    dropped.add_done_callback(removed)
    dropped.remove_done_callback(removed)
    del dropped
    assert pending_futures() == before


async def test_a_blocking_futures_methods_are_called_through_its_class_too(h):
    """`Class.method(future, ...)` does what `future.method(...)` does, as for any future."""
    future = h.blpop("q", 0)
    ran = []
    type(future).add_done_callback(future, lambda f: ran.append(f.result()[1]))
    await h.rpush("q", b"e")
    assert await future == (b"q", b"e")
    assert type(future).result(future) == (b"q", b"e")
    await asyncio.sleep(0)
    assert ran == [b"e"]
    for method in ("result", "add_done_callback"):
        with pytest.raises(TypeError):
            getattr(type(future), method)()


@pytest.mark.parametrize("retype", ["string", "hash"])
async def test_a_give_back_that_cannot_happen_is_reported_to_the_loop(h, retype):
    """The loop's exception handler hears of the element lost, with its key and number, on the
    loop's own thread as one of its callbacks (it may ask for the running loop there), and the
    new value stays."""
    reports = []
    loop = asyncio.get_running_loop()

    def handler(loop, context):
        reports.append((context, asyncio.get_running_loop() is loop, threading.current_thread()))

    loop.set_exception_handler(handler)
    await lose_an_element(h, retype)
    for _ in range(1000):
        if reports:
            break
        await asyncio.sleep(0)
    assert [(r["key"], r["elements"], running, thread) for r, running, thread in reports] == [
        (b"q", 1, True, threading.current_thread())]
    assert reports[0][0]["message"].startswith(
        '1 element taken by a blocking pop could not be given back to the key "q": WRONGTYPE')
    assert await (h.get("q") if retype == "string" else h.hget("q", "field")) == (
        b"now a string" if retype == "string" else b"now a hash")


@pytest.mark.parametrize("raised", [SystemExit, KeyboardInterrupt])
def test_what_the_handler_of_a_lost_element_raises_ends_the_loop_run(raised):
    """As for any callback of the loop: SystemExit and KeyboardInterrupt leave its run."""
    def handler(loop, context):
        raise raised(context["message"])

    async def main():
        asyncio.get_running_loop().set_exception_handler(handler)
        await lose_an_element(_halyard.Halyard())
        for _ in range(1000):  # the report comes well within these
            await asyncio.sleep(0)

    loop = asyncio.new_event_loop()
    try:
        with pytest.raises(raised, match="could not be given back"):
            loop.run_until_complete(main())
    finally:
        loop.close()


async def take_and_retype(h):
    """A popped element's future, done and unread, whose key holds a string by now."""
    await h.rpush("q", "last")
    future = h.blpop("q", 0)
    while not future.done():
        await asyncio.sleep(0)
    await h.set("q", "now a string")
    for _ in range(3):
        await asyncio.sleep(0)  # the callbacks of the completion have all run
    return [future]


LOST_TEXT = ('1 element taken by a blocking pop could not be given back to the key "q": '
             "WRONGTYPE Operation against a key holding the wrong kind of value")


def test_an_element_lost_on_another_thread_is_reported_on_the_loops_thread_as_it_runs():
    """The future is dropped unread on a thread where the loop does not run (it is stopped): the
    report waits for the loop's next run, and its handler finds the loop running."""
    reports = []

    def handler(loop, context):
        reports.append((context["message"], asyncio.get_running_loop() is loop))

    loop = asyncio.new_event_loop()
    try:
        loop.set_exception_handler(handler)
        unread = loop.run_until_complete(take_and_retype(_halyard.Halyard()))
        unread.clear()  # the result goes back unread, here
        gc.collect()
        assert reports == [], "not on this thread"
        loop.run_until_complete(asyncio.sleep(0))
    finally:
        loop.close()
    assert reports == [(LOST_TEXT, True)]


@pytest.mark.parametrize("lost", ["after_the_close", "before_the_close"])
def test_an_element_lost_that_its_loop_never_reports_is_written_to_the_loops_log(caplog, lost):
    """Lost after the loop closed, or while it was stopped and then closed without running again
    (the report queued for it goes with its other callbacks): the loop's default handler writes
    the report to its log, once, and the program's handler, which only runs on the loop's thread,
    is not called."""
    reports = []
    loop = asyncio.new_event_loop()
    loop.set_exception_handler(lambda loop, context: reports.append(context))
    unread = loop.run_until_complete(take_and_retype(_halyard.Halyard()))
    with caplog.at_level("ERROR", logger="asyncio"):
        if lost == "after_the_close":
            loop.close()
        unread.clear()  # the result goes back unread
        gc.collect()
        loop.close()
        gc.collect()
    assert [record.getMessage() for record in caplog.records] == [
        LOST_TEXT + "\nelements: 1\nkey: b'q'"]
    assert reports == []


async def test_drops_among_cancels_and_reads_lose_no_element(h):
    """Pops dropped unread at every moment (before the push, with the result on its way, with it
    set), beside pops cancelled and pops awaited: each pushed element is received once or back
    in a list."""
    rng = random.Random(38)
    keys = ["d0", "d1"]
    pushed, received, kept = [], [], []

    def collect():
        for future in [f for f in kept if f.done()]:
            kept.remove(future)
            if not future.cancelled() and future.result() is not None:
                received.append(future.result()[1])

    for _ in range(CANCEL_ROUNDS // 10):
        dropped = [rng.choice([h.blpop, h.brpop])(rng.sample(keys, 2), rng.choice([0, 5]))
                   for _ in range(rng.randint(0, 4))]
        for _ in range(rng.randint(1, 3)):
            kept.append(rng.choice([h.blpop, h.brpop])(rng.sample(keys, 2), 0))
        for _ in range(rng.randint(1, 5)):
            element = b"e%d" % len(pushed)
            pushed.append(element)
            await rng.choice([h.lpush, h.rpush])(rng.choice(keys), element)
        for _ in range(rng.randint(0, 2)):
            await asyncio.sleep(0)
        del dropped[:]
        if kept and rng.random() < 0.3:
            rng.choice(kept).cancel()
        collect()
    for future in kept:
        future.cancel()
    await asyncio.sleep(0)
    collect()
    gc.collect()
    drained = await drain(h, keys, len(pushed), received)
    assert sorted(received + drained) == sorted(pushed)


@pytest.mark.parametrize("completions_queued", [False, True],
                         ids=["closed_while_waiting", "closed_with_completions_queued"])
def test_waits_on_closed_loops_leave_nothing_behind(h, completions_queued):
    """Loops closed with calls still waiting on them, or with their completions queued but not
    run: once the calls' deadlines have passed and a collection has run, neither their futures
    nor their tasks are left, and whatever they took after the close is back in its list."""
    futures, tasks = [], []

    async def wait():
        future = h.blpop("closed", 0.2)
        futures.append(weakref.ref(future))
        await future

    async def start():
        for _ in range(100):
            tasks.append(weakref.ref(asyncio.ensure_future(wait())))
        await asyncio.sleep(0)  # each task now awaits its future

    for _ in range(5):
        loop = CountingLoop()
        loop.set_exception_handler(lambda loop, context: None)  # its tasks are collected pending
        loop.run_until_complete(start())
        if completions_queued:
            busy_until(lambda: loop.handed >= 100)
        loop.close()
    pushed = [b"e%d" % i for i in range(50)]

    async def push_and_settle():
        await h.rpush("closed", *pushed)
        # The bound only catches calls that are never let go of.
        deadline = time.monotonic() + 30
        while any(ref() is not None for ref in futures + tasks) and time.monotonic() < deadline:
            gc.collect()
            await asyncio.sleep(0.01)
        return await h.lrange("closed", 0, -1)

    in_list = asyncio.run(push_and_settle())
    assert len(futures) == len(tasks) == 500
    assert sum(ref() is not None for ref in futures) == 0
    assert sum(ref() is not None for ref in tasks) == 0
    assert sorted(in_list) == sorted(pushed)
