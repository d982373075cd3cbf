"""The data file from Python when the path or its temporary file is not a regular file, and
saves of one path from several processes and threads at once."""

import errno
import os
import socket
import stat
import subprocess
import sys
import textwrap
import time

import msgpack
import pytest

LOAD_FAILURE_START = "halyard: failed to load persistence file '"
LOAD_FAILURE_END = ". Starting with empty store.\n"
NOT_REGULAR = "IO error: not a regular file"
EMPTY_STORE = bytes.fromhex("92 90 90")


def io_error_text(code):
    return f"IO error: {os.strerror(code)} (os error {code})"


def run_child(code, cwd, timeout=20):
    """Runs the code in a new interpreter (which saves at its exit); a hang fails the test."""
    done = subprocess.run(
        [sys.executable, "-c", "import _halyard\n" + textwrap.dedent(code)],
        cwd=cwd, env=os.environ.copy(), capture_output=True, text=True, timeout=timeout,
    )
    assert done.returncode == 0, done.stderr
    return done


class Kinds:
    """Makes files of other kinds; keeps the open ends until the test is over."""

    def __init__(self):
        self.open_ends = []

    def make(self, kind, path):
        if kind == "folder":
            os.mkdir(path)
        elif kind == "named pipe":
            os.mkfifo(path)
        elif kind == "named pipe with a reader":
            os.mkfifo(path)
            self.open_ends.append(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
        elif kind == "character device":
            # The device of /dev/zero: a load that read it would never reach its end.
            try:
                os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 5))
            except PermissionError:
                pytest.skip("cannot make a device here")
        else:
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(str(path))
            self.open_ends.append(listener)
        return os.lstat(path)

    def close(self):
        for end in self.open_ends:
            end.close() if isinstance(end, socket.socket) else os.close(end)


@pytest.fixture
def kinds():
    made = Kinds()
    yield made
    made.close()


def same_file(before, path):
    after = os.lstat(path)
    return (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)


@pytest.mark.parametrize("kind, cause", [
    ("folder", io_error_text(errno.EISDIR)),
    ("named pipe", NOT_REGULAR),
    ("character device", NOT_REGULAR),
    ("socket", NOT_REGULAR),
])
def test_a_data_path_of_another_kind_is_reported_and_never_saved_over(tmp_path, kinds, kind,
                                                                      cause):
    path = tmp_path / "data.bin"
    before = kinds.make(kind, path)
    done = run_child(f"""
        import asyncio

        async def main():
            h = _halyard.Halyard({str(path)!r})
            assert await h.keys() == []
            await h.set("k", "v")

        asyncio.run(main())
    """, tmp_path)
    assert done.stderr == LOAD_FAILURE_START + str(path) + "': " + cause + LOAD_FAILURE_END
    assert same_file(before, path), "no exit save replaced it"
    assert not os.path.exists(str(path) + ".tmp")


@pytest.mark.parametrize("kind, cause", [
    ("folder", io_error_text(errno.EISDIR)),
    ("named pipe", io_error_text(errno.ENXIO)),
    ("named pipe with a reader", NOT_REGULAR),
    ("character device", NOT_REGULAR),
    ("socket", io_error_text(errno.ENXIO)),
])
def test_a_temporary_name_of_another_kind_fails_the_save_and_is_left_alone(tmp_path, kinds, kind,
                                                                          cause):
    path = tmp_path / "data.bin"
    path.write_bytes(EMPTY_STORE)
    before = kinds.make(kind, str(path) + ".tmp")
    done = run_child(f"""
        h = _halyard.Halyard()
        h.set("k", "v")
        for save in (lambda: h.save({str(path)!r}), _halyard.Halyard({str(path)!r})._save_sync):
            try:
                save()
            except OSError as failure:
                print(failure)
    """, tmp_path)
    assert done.stdout == (cause + "\n") * 2
    assert done.stderr == "", "the exit save fails quietly"
    assert path.read_bytes() == EMPTY_STORE
    assert same_file(before, str(path) + ".tmp")


SAVER = """
import sys
import threading

import _halyard

path, first_number, keys, saves = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
failures = []


def save_many(number):
    h = _halyard.Halyard()
    for k in range(keys):
        h.set(f"key-{k}", f"{number}:" + "v" * (50 + number))
    try:
        for i in range(saves):
            if i == saves - 1:
                h.set("final", str(number))
            h.save(path)
    except OSError as failure:
        failures.append(failure)


threads = [threading.Thread(target=save_many, args=(first_number + t,)) for t in range(2)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
if failures:
    sys.exit(f"saves failed: {failures}")
"""


def store_number(data, keys):
    """The saver's number of a whole file and whether it was that saver's last save."""
    entries, scripts = msgpack.unpackb(data)
    assert scripts == []
    values = {bytes(key): bytes(entry[0]["String"]) for key, entry in entries}
    final = values.pop(b"final", None)
    assert len(values) == keys
    numbers = {value.split(b":")[0] for value in values.values()}
    assert len(numbers) == 1, "one save's keys only"
    number = int(numbers.pop())
    assert set(values.values()) == {f"{number}:".encode() + b"v" * (50 + number)}
    assert final in (None, str(number).encode())
    return number, final is not None


def test_concurrent_saves_from_processes_and_threads_never_mix(tmp_path):
    path = tmp_path / "data.bin"
    keys, saves, processes = 400, 25, 3
    savers = [
        subprocess.Popen([sys.executable, "-c", SAVER, str(path), str(2 * p), str(keys),
                          str(saves)], env=os.environ.copy(), stderr=subprocess.PIPE, text=True)
        for p in range(processes)
    ]
    loads = 0
    deadline = time.monotonic() + 120
    try:
        while any(saver.poll() is None for saver in savers):
            assert time.monotonic() < deadline, "the saves did not finish"
            try:
                data = path.read_bytes()
            except FileNotFoundError:
                continue
            store_number(data, keys)
            loads += 1
    finally:
        for saver in savers:
            if saver.poll() is None:
                saver.kill()
    for saver in savers:
        assert saver.wait() == 0, saver.stderr.read()
    number, was_last = store_number(path.read_bytes(), keys)
    assert number in range(2 * processes)
    assert was_last, "the file taken last is its saver's last save"
    assert not os.path.exists(str(path) + ".tmp")
    assert loads > 0
