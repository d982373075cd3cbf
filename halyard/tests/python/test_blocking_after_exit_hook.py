"""Blocking calls once the module's own exit hook has run (so in or beside an exit callback
registered before the module was imported): on the thread that ends the interpreter no loop runs
on to complete them, so every such call fails at once with a clear error instead of waiting
forever or past its deadline; a daemon thread's loop, which runs on, has its calls end as at any
other time."""

import subprocess
import sys
import textwrap

AFTER_THE_HOOK = """
import asyncio
import atexit


def calls_after_the_hook():
    import _halyard

    async def main():
        h = _halyard.Halyard()
        h.xgroup_create("g-stream", "g", id="0", mkstream=True)
        calls = [
            ("xread", lambda: h.xread({"s": "0"}, block=500)),
            ("xread without deadline", lambda: h.xread({"s": "0"}, block=0)),
            ("xreadgroup", lambda: h.xreadgroup("g", "c", {"g-stream": ">"}, block=500)),
            ("blpop", lambda: h.blpop("q", 0.5)),
            ("blpop without deadline", lambda: h.blpop("q", 0)),
            ("brpop", lambda: h.brpop("q", 0.5)),
            ("blmove", lambda: h.blmove("q", "r", 0.5)),
        ]
        for name, call in calls:
            try:
                print(name, "returned", await call(), flush=True)
            except RuntimeError as error:
                print(name, "raised", error, flush=True)

    asyncio.run(main())
    print("all calls ended", flush=True)


atexit.register(calls_after_the_hook)
import _halyard  # registers the module's exit hook, which runs before the callback above
"""

NAMES = ["xread", "xread without deadline", "xreadgroup", "blpop", "blpop without deadline",
         "brpop", "blmove"]


def run_to_its_end(program):
    try:
        return subprocess.run([sys.executable, "-c", textwrap.dedent(program)],
                              capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired as expired:  # only a hang guard: the verdict is the output
        output = expired.stdout or b""
        output = output.decode() if isinstance(output, bytes) else output
        raise AssertionError("a call waited on; it printed:\n" + output) from None


def test_a_blocking_call_after_the_modules_exit_hook_fails_at_once():
    ran = run_to_its_end(AFTER_THE_HOOK)
    assert ran.stdout.splitlines() == [
        f"{name} raised failed to attach to Python interpreter" for name in NAMES
    ] + ["all calls ended"]
    assert ran.returncode == 0, ran.stderr


# Daemon threads loop over a blocking pop with a deadline until a flag is set; an exit callback
# that runs after the module's hook pushes elements, sets the flag and joins them.
DAEMON_LOOPS = """
import asyncio
import atexit
import threading

THREADS = 4
PUSHED = [b"e%d" % i for i in range(20)]
stop = threading.Event()
threads = []
received = []
started = threading.Barrier(THREADS + 1)


async def awaited(call):
    return await call


def join_the_loops():
    asyncio.run(awaited(h.rpush("dq", *PUSHED)))
    stop.set()
    for thread in threads:
        thread.join()
    left = asyncio.run(awaited(h.lrange("dq", 0, -1)))
    print("joined", sorted(received + left) == sorted(PUSHED), flush=True)


atexit.register(join_the_loops)
import _halyard  # registers the module's exit hook, which runs before the callback above

h = _halyard.Halyard()


def pop_until_stopped(index):
    async def main():
        first = h.blpop("dq", 1)
        started.wait()
        popped = await first
        while True:
            if popped is not None:
                received.append(popped[1])
            if stop.is_set():
                break
            popped = await h.blpop("dq", 1)

    asyncio.run(main())
    print(f"thread {index} finished\\n", end="", flush=True)


for index in range(THREADS):
    threads.append(threading.Thread(target=pop_until_stopped, args=(index,), daemon=True))
    threads[-1].start()
started.wait()  # each thread has a call pending
"""


def test_daemon_loops_joined_after_the_modules_exit_hook_end_their_calls():
    ran = run_to_its_end(DAEMON_LOOPS)
    lines = ran.stdout.splitlines()
    assert sorted(lines[:-1]) == [f"thread {index} finished" for index in range(4)]
    assert lines[-1:] == ["joined True"]
    assert ran.returncode == 0, ran.stderr
    assert ran.stderr == ""


# A daemon thread runs one loop after another once the module's hook has run, each for one
# blocking pop with a deadline, under a small limit of open descriptors; an exit callback that
# runs after the hook joins it.
LOOP_AFTER_LOOP = """
import asyncio
import atexit
import resource
import threading

LOOPS = 300
hook_ran = threading.Event()
ended = []


def join_the_thread():
    hook_ran.set()
    thread.join()
    print("ended", ended == [None] * LOOPS, flush=True)


atexit.register(join_the_thread)
import _halyard  # registers the module's exit hook, which runs before the callback above

h = _halyard.Halyard()
_, most = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (64, most))


async def pop():
    return await h.blpop("empty", 0.001)


def loop_after_loop():
    hook_ran.wait()
    for _ in range(LOOPS):
        ended.append(asyncio.run(pop()))


thread = threading.Thread(target=loop_after_loop, daemon=True)
thread.start()
"""


def test_loops_run_one_after_another_after_the_modules_exit_hook_end_their_calls():
    """Each closed loop lets go of what the module kept for it: the descriptors do not run out."""
    ran = run_to_its_end(LOOP_AFTER_LOOP)
    assert ran.stdout.splitlines() == ["ended True"]
    assert (ran.returncode, ran.stderr) == (0, "")
