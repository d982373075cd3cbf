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
from unread_pops import program_environment

# A guard against a hang only: every program here ends in well under a second.
HANG_GUARD = 60


def run_program(code, *arguments, cwd):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, arguments)],
                          cwd=cwd, env=program_environment(), capture_output=True, text=True,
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


# A daemon thread's loop took an element by a pop and never runs again, so no code reads it. A
# save made before the exit begins writes the store alone; the exit save writes the element
# too, and an exit callback registered before the store then saves again, in one of three ways.
SAVE_AFTER_THE_EXIT_SAVE = """
    import asyncio
    import atexit
    import sys
    import threading

    import _halyard
    from unread_pops import take_and_never_read

    path, later_save = sys.argv[1], sys.argv[2]

    async def as_awaited(value):
        return value

    def save_after_the_exit_save():
        async def save():
            await eval(later_save)

        asyncio.run(save())

    atexit.register(save_after_the_exit_save)
    h = _halyard.Halyard(path)
    h.rpush("kept", "k")
    take_and_never_read(h, "q", "x")

    async def save_before():
        await h.save("before.bin")

    asyncio.run(save_before())
"""


@pytest.mark.parametrize("later_save, saved_to", [
    ("h.save()", "data.bin"),
    ("h.save('other.bin')", "other.bin"),
    ("as_awaited(h._save_sync())", "data.bin"),
])
def test_a_save_after_the_exit_save_keeps_the_element_no_code_has_read(tmp_path, later_save,
                                                                        saved_to):
    done = run_program(SAVE_AFTER_THE_EXIT_SAVE, tmp_path / "data.bin", later_save, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert asyncio.run(list_contents(tmp_path / saved_to, "q", "kept")) == [[b"x"], [b"k"]]
    assert asyncio.run(list_contents(tmp_path / "before.bin", "q", "kept")) == [[], [b"k"]], (
        "a save before the exit save writes the store alone")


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


# The loop's exception handler forks when it hears of an element that could not go back (its
# key holds a string by then). The child pushes an element of its own and ends as the program
# does, with its exit save; the parent waits for it, keeps a copy of the child's file, pushes
# its own element and ends the same way.
FORK_IN_THE_HANDLER = """
    import asyncio
    import os
    import shutil
    import sys

    import _halyard
    from unread_pops import lose_an_element

    path, child_copy = sys.argv[1], sys.argv[2]
    h = _halyard.Halyard(path)
    h.rpush("kept", "k")
    forked = []

    def handler(loop, context):
        forked.append(os.fork())

    async def main():
        asyncio.get_running_loop().set_exception_handler(handler)
        await lose_an_element(h)
        while not forked:
            await asyncio.sleep(0)
        if forked[0] == 0:
            await h.rpush("kept", "child")
            return
        os.waitpid(forked[0], 0)
        shutil.copy(path, child_copy)
        await h.rpush("kept", "parent")

    asyncio.run(main())
"""


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="fork under the address sanitizer")
def test_a_child_forked_by_the_handler_of_a_lost_element_ends_with_its_exit_save(tmp_path):
    path, child_copy = tmp_path / "data.bin", tmp_path / "child.bin"
    done = run_program(FORK_IN_THE_HANDLER, path, child_copy, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert asyncio.run(list_contents(child_copy, "kept")) == [[b"k", b"child"]]
    assert asyncio.run(list_contents(path, "kept")) == [[b"k", b"parent"]]


# Daemon threads' loops pop without end, each pop ending one of four ways: awaited, awaited by a
# task cancelled after 0 to 3 yields, its future cancelled, or dropped unread; every element
# received is noted at once, marked with whether the exit had begun, and the notes are written
# down by an exit callback that runs after the exit save (an element received later is in the
# file). The main thread pushes the parent's elements in batches, forks once on the way, and
# ends with the loops still popping. The child writes down what its copy of the store held at
# the fork, pushes elements of its own, pops them the same four ways on one loop, and exits. A
# switch interval longer than the run keeps a loop from losing the interpreter lock between
# receiving an element and noting it.
POPS_CANCELS_DROPS_A_FORK_AND_THE_EXIT = """
    import asyncio
    import atexit
    import os
    import random
    import shutil
    import sys
    import threading
    import time

    import _halyard

    path, folder, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sys.setswitchinterval(1000)
    keys = [f"k{i}" for i in range(4)]
    noted = []

    def write_down_the_notes():
        with open(os.path.join(folder, "parent"), "wb") as received:
            received.write(b"".join(line + b"\\n" for line in list(noted)))

    atexit.register(write_down_the_notes)  # runs after the exit save
    h = _halyard.Halyard(path)
    exit_begun = []
    atexit.register(lambda: exit_begun.append(True))  # runs before the exit save

    async def pops(rng, write_down, rounds=None):
        done = 0
        while rounds is None or done < rounds:
            done += 1
            future = rng.choice([h.blpop, h.brpop])(rng.sample(keys, 2), rng.choice([0, 0.05]))
            way = rng.randrange(4)
            if way == 0:
                write_down(await future)
            elif way == 1:
                async def awaiting(future=future):
                    write_down(await future)  # where it is received

                task = asyncio.ensure_future(awaiting())
                for _ in range(rng.randrange(4)):
                    await asyncio.sleep(0)
                task.cancel()
                try:
                    await task
                except asyncio.CancelledError:
                    pass
            elif way == 2:
                await asyncio.sleep(0)
                if not future.cancel():
                    write_down(future.result())
            else:
                del future
                await asyncio.sleep(0)

    def consume(turn):
        def write_down(popped):
            if popped is not None:
                noted.append((b"A" if exit_begun else b"B") + popped[1])

        async def main():
            await asyncio.gather(*[pops(random.Random(seed * 100 + turn * 10 + i), write_down)
                                   for i in range(3)])

        asyncio.run(main())

    def child():
        async def list_contents():
            return [e for key in keys for e in await h.lrange(key, 0, -1)]

        async def main():
            with open(os.path.join(folder, "at_fork"), "wb") as at_fork:
                at_fork.write(b"".join(e + b"\\n" for e in await list_contents()))
            received = os.open(os.path.join(folder, "child"), os.O_WRONLY | os.O_CREAT)
            rng = random.Random(seed)
            for i in range(200):
                await h.rpush(rng.choice(keys), b"c%d" % i)

            def write_down(popped):
                if popped is not None:
                    os.write(received, popped[1] + b"\\n")

            await asyncio.gather(*[pops(random.Random(seed + i), write_down, rounds=150)
                                   for i in range(3)])
            for _ in range(3):
                await asyncio.sleep(0)  # the give-backs of the last cancels

        asyncio.run(main())
        sys.exit(0)

    for turn in range(4):
        threading.Thread(target=consume, args=(turn,), daemon=True).start()
    rng = random.Random(seed)
    for batch in range(60):
        for i in range(batch * 20, batch * 20 + 20):
            h.rpush(rng.choice(keys), b"e%d" % i)
        time.sleep(0.001)
        if batch == 30:
            pid = os.fork()
            if pid == 0:
                child()
            os.waitpid(pid, 0)
            shutil.copy(path, os.path.join(folder, "child.bin"))
"""


def lines(path):
    return path.read_bytes().split() if path.exists() else []


async def saved_elements(path):
    h = _halyard.Halyard(str(path))
    return [e for i in range(4) for e in await h.lrange(f"k{i}", 0, -1)]


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="fork under the address sanitizer")
def test_every_element_is_accounted_for_over_cancels_drops_a_fork_and_the_exit(tmp_path):
    """Parent: every element is received or in the file; none is received twice or saved twice;
    one received before the exit began is not in the file (after it began, both may be: at least
    once at exit). Child: its file and what it received are exactly what its store held at the
    fork and what it pushed, and nothing that the parent's threads were delivering."""
    verdicts = []
    for seed in range(4):
        folder = tmp_path / str(seed)
        folder.mkdir()
        path = folder / "data.bin"
        done = run_program(POPS_CANCELS_DROPS_A_FORK_AND_THE_EXIT, path, folder, seed,
                           cwd=folder)
        assert (done.returncode, done.stderr) == (0, "")
        marked = lines(folder / "parent")
        received = [line[1:] for line in marked]
        before_exit = {line[1:] for line in marked if line.startswith(b"B")}
        saved = asyncio.run(saved_elements(path))
        pushed = {b"e%d" % i for i in range(1200)}
        child_received = lines(folder / "child")
        child_saved = asyncio.run(saved_elements(folder / "child.bin"))
        child_owned = lines(folder / "at_fork") + [b"c%d" % i for i in range(200)]
        verdicts.append({
            "received twice": len(received) - len(set(received)),
            "saved twice": len(saved) - len(set(saved)),
            "lost": sorted(pushed - set(received) - set(saved)),
            "not pushed": sorted(set(received + saved) - pushed),
            "received before the exit and saved": sorted(before_exit & set(saved)),
            "child: not its own or twice": sorted(child_received + child_saved) != sorted(
                child_owned),
        })
    assert verdicts == [{"received twice": 0, "saved twice": 0, "lost": [], "not pushed": [],
                         "received before the exit and saved": [],
                         "child: not its own or twice": False}] * 4
