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
