"""Interpreter exit while daemon threads are inside module calls: the interpreter ends each such
thread by unwinding its stack when the thread asks for the interpreter lock again; the process
still ends with status 0 and its exit save whole."""

import asyncio
import os
import subprocess
import sys
import textwrap

import pytest

import _halyard
from unread_pops import program_environment

RUNS = 8

# The daemon thread waits without the interpreter lock inside a blocking call's key conversion,
# and keeps asking for the lock again; the main thread ends meanwhile, and an object dropped while
# the interpreter ends lets the lock go long enough for the daemon thread to ask for it then.
INSIDE_A_CONVERSION = """
    inside = threading.Event()

    class SlowKey:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            if index:
                raise IndexError(index)
            inside.set()
            for _ in range(100):
                time.sleep(0.01)
            return 65

    class SlowEnd:
        def __del__(self):
            for _ in range(20):
                time.sleep(0.01)

    def wait_in_module():
        async def main():
            while True:
                await h.blpop(SlowKey(), 0.001)

        asyncio.run(main())

    threading.Thread(target=wait_in_module, daemon=True).start()
    inside.wait()
    slow_end = SlowEnd()
"""

# Many tasks of one daemon thread in blocking stream reads, woken by appends from another.
AMONG_BLOCKING_READS = """
    def read():
        async def one():
            while True:
                await h.xread({"st": "$"}, block=1)

        async def main():
            await asyncio.gather(*[one() for _ in range(100)])

        asyncio.run(main())

    def append():
        async def main():
            while True:
                await h.xadd("st", {"f": "v"})
                await asyncio.sleep(0)

        asyncio.run(main())

    threading.Thread(target=read, daemon=True).start()
    threading.Thread(target=append, daemon=True).start()
    time.sleep(0.1)
"""


@pytest.mark.parametrize("threads", [INSIDE_A_CONVERSION, AMONG_BLOCKING_READS],
                         ids=["inside_a_conversion", "among_blocking_reads"])
def test_the_process_ends_normally_and_saves_whole(tmp_path, threads):
    path = str(tmp_path / "data.bin")
    code = textwrap.dedent("""
        import asyncio
        import sys
        import threading
        import time

        import _halyard

        h = _halyard.Halyard(sys.argv[1])
        h.set("kept", "v")
    """) + textwrap.dedent(threads)
    for _ in range(RUNS):
        if os.path.exists(path):
            os.remove(path)
        done = subprocess.run([sys.executable, "-c", code, path], cwd=tmp_path,
                              env=os.environ.copy(), capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        assert asyncio.run(saved_value(path)) == b"v"


async def saved_value(path):
    return await _halyard.Halyard(path).get("kept")


# Daemon threads' loops wait in blocking pops on many keys; the main thread pushes one element
# per key and ends at once, so that most elements are taken for loops that never run again. The
# loops write down every element they receive, one write per element, half of them from an
# await and half from a done callback that looks whether the future was cancelled before it
# reads the result; a switch interval longer than the run keeps a loop from losing the
# interpreter lock between receiving an element and writing it down, so that what was received
# is known whole.
POPS_AT_EXIT = """
    import os

    sys.setswitchinterval(1000)
    keys = [f"k{i}" for i in range(40)]
    received = os.open(sys.argv[2], os.O_WRONLY | os.O_APPEND | os.O_CREAT)
    waiting = threading.Semaphore(0)

    def write_down(future):
        if not future.cancelled():
            os.write(received, future.result()[1] + b"\\n")

    def consume(turn):
        async def one(index):
            pop = h.blpop if (turn + index) % 2 else h.brpop
            while True:
                future = pop(keys)
                waiting.release()
                if index % 2:
                    future.add_done_callback(write_down)
                    await asyncio.wait([future])
                else:
                    _, element = await future
                    os.write(received, element + b"\\n")

        async def main():
            await asyncio.gather(*[one(index) for index in range(4)])

        asyncio.run(main())

    for turn in range(10):
        threading.Thread(target=consume, args=(turn,), daemon=True).start()
    for _ in range(40):
        waiting.acquire()
    for key in keys:
        h.rpush(key, key)
"""


def test_what_pops_took_for_loops_that_end_with_the_process_is_in_the_saved_file(tmp_path):
    """The exit writes nothing on standard error: no future a loop saw done changes its state.
    Every element is received or in the file; one that a loop receives after the exit save's
    snapshot is in both (at least once at exit), and none is received twice."""
    code = textwrap.dedent("""
        import asyncio
        import sys
        import threading

        import _halyard

        h = _halyard.Halyard(sys.argv[1])
    """) + textwrap.dedent(POPS_AT_EXIT)
    lost = []
    for run in range(RUNS * 2):
        path, received = tmp_path / f"data{run}.bin", tmp_path / f"received{run}"
        done = subprocess.run([sys.executable, "-c", code, str(path), str(received)],
                              cwd=tmp_path, env=os.environ.copy(), capture_output=True, text=True,
                              timeout=60)
        assert (done.returncode, done.stderr) == (0, "")
        in_file = asyncio.run(saved_elements(str(path), 40))
        got = received.read_bytes().split()
        assert len(got) == len(set(got)), "an element was received twice"
        lost.append(sorted({b"k%d" % i for i in range(40)} - set(got) - set(in_file)))
    assert lost == [[]] * len(lost)


async def saved_elements(path, keys):
    h = _halyard.Halyard(path)
    elements = []
    for i in range(keys):
        elements += await h.lrange(f"k{i}", 0, -1)
    return elements


# Three daemon threads' loops pop without end and write down every element they receive at once
# (the switch interval keeps a loop from losing the interpreter lock in between); a fourth
# saves the store every millisecond; a fifth took an element that its loop never reads. An exit
# callback registered before the store, so run after its exit save, waits until the autosave
# has saved twice more: the exit save is certain to be followed by saves of the same file.
AUTOSAVE_AT_EXIT = """
    import atexit
    import os
    import random

    sys.setswitchinterval(1000)
    keys = [f"k{i}" for i in range(3)]
    received = os.open(sys.argv[2], os.O_WRONLY | os.O_APPEND | os.O_CREAT)
    saves = threading.Condition()
    saved = [0]

    def two_more_saves():
        with saves:
            wanted = saved[0] + 2
            saves.wait_for(lambda: saved[0] >= wanted)

    atexit.register(two_more_saves)
    h = _halyard.Halyard(sys.argv[1])

    def autosave():
        async def main():
            while True:
                await h.save()
                with saves:
                    saved[0] += 1
                    saves.notify_all()
                await asyncio.sleep(0.001)

        asyncio.run(main())

    def consume():
        async def main():
            while True:
                _, element = await h.blpop(keys, 0.05) or (None, None)
                if element is not None:
                    os.write(received, element + b"\\n")

        asyncio.run(main())

    take_and_never_read(h, "held", "h")
    for target in [autosave] + [consume] * 3:
        threading.Thread(target=target, daemon=True).start()
    rng = random.Random(int(sys.argv[3]))
    for batch in range(30):
        for i in range(batch * 20, batch * 20 + 20):
            h.rpush(rng.choice(keys), b"e%d" % i)
        time.sleep(0.001)
"""


def test_a_daemon_autosave_after_the_exit_save_loses_no_element(tmp_path):
    """Every element is received or in the file the last save left, the one a loop never reads
    among them, and none is received twice."""
    code = textwrap.dedent("""
        import asyncio
        import sys
        import threading
        import time

        import _halyard
        from unread_pops import take_and_never_read
    """) + textwrap.dedent(AUTOSAVE_AT_EXIT)
    verdicts = []
    for run in range(RUNS // 2):
        path, received = tmp_path / f"data{run}.bin", tmp_path / f"received{run}"
        done = subprocess.run([sys.executable, "-c", code, str(path), str(received), str(run)],
                              cwd=tmp_path, env=program_environment(), capture_output=True, text=True,
                              timeout=60)
        assert (done.returncode, done.stderr) == (0, "")
        in_file = asyncio.run(saved_elements(str(path), 3))
        in_file += asyncio.run(held_elements(str(path)))
        got = received.read_bytes().split()
        pushed = {b"e%d" % i for i in range(600)} | {b"h"}
        verdicts.append({"received twice": len(got) - len(set(got)),
                         "lost": sorted(pushed - set(got) - set(in_file))})
    assert verdicts == [{"received twice": 0, "lost": []}] * len(verdicts)


async def held_elements(path):
    return await _halyard.Halyard(path).lrange("held", 0, -1)
