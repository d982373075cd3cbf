"""Elements that a blocking pop took and no code reads, for the tests and for the programs they
run (which find this module through PYTHONPATH, see `program_environment`)."""

import asyncio
import os
import threading


def program_environment():
    """The environment of a test program: this one's, with this folder on PYTHONPATH."""
    env = os.environ.copy()
    here = os.path.dirname(os.path.abspath(__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, env.get("PYTHONPATH")]))
    return env


def take_and_never_read(h, key, element):
    """A daemon thread's loop starts a pop of `key` and never runs again; the element is pushed,
    and the call returns once the pop has taken it, so its result waits for good. Called where no
    loop runs."""
    ready = threading.Event()

    def never_reads():
        async def main():
            future = h.blpop(key, 0)
            ready.set()
            threading.Event().wait()  # the loop cannot run: the result waits, unread

        asyncio.run(main())

    threading.Thread(target=never_reads, daemon=True).start()
    ready.wait()
    h.rpush(key, element)

    async def length():
        return await h.llen(key)

    while asyncio.run(length()):  # until the element is taken
        pass


async def lose_an_element(h, retype="string"):
    """Pops the last element of "q", so the key is free, and gives the key another kind of value
    by the time the result goes back unread (its awaiting task is cancelled with the wake-up
    due), so the element cannot go back."""
    future = h.blpop("q", 0)

    async def awaiting():
        return await future

    task = asyncio.ensure_future(awaiting())
    # The task awaits the future before the element comes: a future done before the task's
    # first step would give the task its result in that step, past any cancel.
    await asyncio.sleep(0)
    await h.rpush("q", "last")
    while not future.done():
        await asyncio.sleep(0)
    if retype == "string":
        await h.set("q", "now a string")
    else:
        await h.hset("q", "field", "now a hash")
    task.cancel()  # its wake-up is due but has not run: the result goes back unread
    try:
        await task
    except asyncio.CancelledError:
        return
    raise AssertionError("the awaiting task was not cancelled")
