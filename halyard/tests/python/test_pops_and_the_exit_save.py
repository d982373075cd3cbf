"""Blocking pops around the exit save: what the save keeps of elements in flight belongs to the
store being saved and to the moment of its snapshot. A pop made after it, from an exit callback
or anywhere, takes its element as at any other time, and a child made by os.fork() saves only
what is its own."""

import asyncio
import os
import subprocess
import sys
import textwrap

import pytest

import _halyard

# A guard against a hang only: every program here ends in well under a second.
HANG_GUARD = 60


def run_program(code, *arguments, cwd):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, arguments)],
                          cwd=cwd, env=os.environ.copy(), capture_output=True, text=True,
                          timeout=HANG_GUARD)


# An exit callback registered before the Halyard objects are made runs after their exit saves.
POP_IN_AN_EXIT_CALLBACK = """
    import asyncio
    import atexit
    import sys

    import _halyard

    timeout = float(sys.argv[2])

    def pop_after_the_exit_save():
        async def pop(h):
            await h.rpush("q", "x")
            return await h.blpop("q", timeout)

        for h in stores:
            print(asyncio.run(pop(h)), flush=True)

    atexit.register(pop_after_the_exit_save)
    stores = [_halyard.Halyard(sys.argv[1]), _halyard.Halyard()]
"""


@pytest.mark.parametrize("timeout", [0, 1])
def test_a_pop_in_an_exit_callback_after_the_exit_save_takes_the_element(tmp_path, timeout):
    done = run_program(POP_IN_AN_EXIT_CALLBACK, tmp_path / "data.bin", timeout, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == ["(b'q', b'x')"] * 2, "the store with a file, then without"


# A thread of the parent has a pop's result on its way at the fork: its loop is held up, so the
# element is taken but not yet read. The child exits at once and saves; the parent then lets its
# loop read the result, and saves at its own exit. Both files are read back.
RESULT_ON_ITS_WAY_AT_THE_FORK = """
    import asyncio
    import os
    import shutil
    import sys
    import threading

    import _halyard

    path, child_copy = sys.argv[1], sys.argv[2]
    h = _halyard.Halyard(path)
    h.rpush("kept", "k")
    ready, release = threading.Event(), threading.Event()
    received = []

    def parent_thread():
        async def main():
            future = h.blpop("q", 0)
            ready.set()
            release.wait()  # the loop cannot run: the result waits, taken and unread
            received.append((await future)[1])

        asyncio.run(main())

    thread = threading.Thread(target=parent_thread)
    thread.start()
    ready.wait()
    h.rpush("q", "x")
    async def length():
        return await h.llen("q")

    while asyncio.run(length()):  # until the element is taken
        pass
    child = os.fork()
    if child == 0:
        sys.exit(0)  # an ordinary exit: the child's exit save runs
    os.waitpid(child, 0)
    shutil.copy(path, child_copy)
    release.set()
    thread.join()
    print(received, flush=True)
"""


async def list_contents(path, *keys):
    h = _halyard.Halyard(str(path))
    return [await h.lrange(key, 0, -1) for key in keys]


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="fork under the address sanitizer")
def test_a_forked_childs_save_leaves_out_what_the_parents_threads_were_delivering(tmp_path):
    path, child_copy = tmp_path / "data.bin", tmp_path / "child.bin"
    done = run_program(RESULT_ON_ITS_WAY_AT_THE_FORK, path, child_copy, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == ["[b'x']"], "the parent's thread received the element"
    assert asyncio.run(list_contents(child_copy, "q", "kept")) == [[], [b"k"]]
    assert asyncio.run(list_contents(path, "q", "kept")) == [[], [b"k"]]
