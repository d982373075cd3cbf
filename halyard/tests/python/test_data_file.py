"""The data file from Python: the load at construction, save, _save_sync and the exit save."""

import errno
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

import msgpack
import pytest

import _halyard

LOAD_FAILURE_START = "halyard: failed to load persistence file '"
LOAD_FAILURE_END = ". Starting with empty store.\n"


def run_child(code, cwd):
    """Runs the code in a new interpreter, which saves at its exit; gives its stderr."""
    done = subprocess.run(
        [sys.executable, "-c", "import _halyard\n" + textwrap.dedent(code)],
        cwd=cwd, env=os.environ.copy(), capture_output=True, text=True, timeout=60,
    )
    assert done.returncode == 0, done.stderr
    return done.stderr


async def test_a_missing_file_starts_empty_quietly(tmp_path, capfd):
    path = str(tmp_path / "data.bin")
    h = _halyard.Halyard(path)
    assert h.persistence_path == path
    assert await h.keys() == []
    assert capfd.readouterr().err == ""


async def test_save_and_load_keep_every_kind(tmp_path):
    path = str(tmp_path / "data.bin")
    h = _halyard.Halyard(path)
    await h.set("s", b"\x00\xff", px=60000)
    await h.hset("h", "f", "v")
    await h.sadd("set", "a", "b")
    await h.zadd("z", {"m": 1.5})
    await h.rpush("l", "x", "y")
    sha = await h.script_load("return 1")
    assert await h.save() is True

    again = _halyard.Halyard(path)
    assert await again.get("s") == b"\x00\xff"
    assert 58 <= await again.ttl("s") <= 60
    assert await again.hgetall("h") == {b"f": b"v"}
    assert await again.smembers("set") == {b"a", b"b"}
    assert await again.zscore("z", "m") == 1.5
    assert await again.lrange("l", 0, -1) == [b"x", b"y"]
    assert await again.script_exists(sha) == [True]


async def test_the_file_decodes_as_the_documented_layout(tmp_path):
    h = _halyard.Halyard()
    await h.set("k", "v")
    path = tmp_path / "one.bin"
    await h.save(str(path))
    assert path.read_bytes() == bytes.fromhex(
        "92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 76 c0 90")

    await h.zadd("z", {"a": 2.0})
    await h.hset("h", "\xe9", "")
    sha = await h.script_load("return 'x'")
    await h.save(str(path))
    entries, scripts = msgpack.unpackb(path.read_bytes())
    assert sorted(entries, key=lambda e: e[0]) == [
        [list(b"h"), [{"Hash": [[list("\xe9".encode()), []]]}, None]],
        [list(b"k"), [{"String": [118]}, None]],
        [list(b"z"), [{"SortedSet": [[[2.0, [97]]]]}, None]],
    ]
    assert scripts == [[sha, "return 'x'"]]


async def test_a_garbage_file_prints_one_line_and_starts_empty(tmp_path, capfd):
    path = tmp_path / "data.bin"
    path.write_bytes(b"\xc1garbage")
    h = _halyard.Halyard(str(path))
    err = capfd.readouterr().err
    assert err == (LOAD_FAILURE_START + str(path) +
                   "': Deserialization error: wrong msgpack marker Reserved" + LOAD_FAILURE_END)
    assert await h.keys() == []
    await h.set("usable", "1")
    assert await h.get("usable") == b"1"


async def test_a_huge_corrupt_file_prints_one_line_and_starts_empty(tmp_path, capfd):
    # A key list that claims 2^32 - 1 keys, then 256 MiB of nil values.
    path = tmp_path / "data.bin"
    with open(path, "wb") as out:
        out.write(bytes.fromhex("92 dd ff ff ff ff"))
        chunk = b"\xc0" * (1 << 20)
        for _ in range(256):
            out.write(chunk)
    h = _halyard.Halyard(str(path))
    assert capfd.readouterr().err == (
        LOAD_FAILURE_START + str(path) + "': Deserialization error: invalid type: unit value, "
        "expected a tuple of size 2" + LOAD_FAILURE_END)
    assert await h.keys() == []


async def test_the_load_failure_line_keeps_every_byte_of_the_error(tmp_path, capfd):
    # One key whose value kind is named "Str\0ng".
    path = tmp_path / "data.bin"
    path.write_bytes(bytes.fromhex("92 91 92 91 6b 92 81 a6") + b"Str\x00ng" +
                     bytes.fromhex("91 76 c0 90"))
    h = _halyard.Halyard(str(path))
    assert capfd.readouterr().err == (
        LOAD_FAILURE_START + str(path) + "': Deserialization error: unknown variant `Str\x00ng`, "
        "expected one of `String`, `Hash`, `Set`, `SortedSet`, `Stream`, `List`" +
        LOAD_FAILURE_END)
    assert await h.keys() == []


def io_error_text(code):
    return f"IO error: {os.strerror(code)} (os error {code})"


@pytest.mark.parametrize("kind", ["link loop", "name too long"])
def test_a_path_that_cannot_be_looked_at_is_reported_and_kept(tmp_path, kind):
    if kind == "link loop":
        path = tmp_path / "data.bin"
        os.symlink(tmp_path / "other", path)
        os.symlink(path, tmp_path / "other")
        code = errno.ELOOP
    else:
        path = tmp_path / ("n" * 300)
        code = errno.ENAMETOOLONG
    err = run_child(f"""
        h = _halyard.Halyard({str(path)!r})
        h.set("k", "v")
    """, tmp_path)
    assert err == LOAD_FAILURE_START + str(path) + "': " + io_error_text(code) + LOAD_FAILURE_END
    if kind == "link loop":
        assert os.readlink(path) == str(tmp_path / "other"), "the exit save left the link"
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["data.bin", "other"] if kind == "link loop" else [])


async def test_save_targets(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    plain = _halyard.Halyard()
    await plain.set("a", "1")
    assert await plain.save() is True
    assert (tmp_path / "halyard.dat").exists()

    kept = str(tmp_path / "kept.bin")
    other = str(tmp_path / "other.bin")
    h = _halyard.Halyard(kept)
    await h.set("b", "2")
    assert await h.save(path=other) is True
    assert os.path.exists(other) and not os.path.exists(kept)
    assert h.persistence_path == kept
    assert await h.save(None) is True
    assert os.path.exists(kept)


def test_save_sync_returns_true_itself(tmp_path):
    h = _halyard.Halyard(str(tmp_path / "data.bin"))
    assert h._save_sync() is True
    assert (tmp_path / "data.bin").exists()


@pytest.mark.parametrize("call", [
    lambda h, missing: h.save(missing),
    lambda h, missing: _halyard.Halyard(missing)._save_sync(),
], ids=["save", "_save_sync"])
def test_a_failed_save_raises_os_error(tmp_path, call):
    missing = str(tmp_path / "no-such-dir" / "data.bin")
    with pytest.raises(OSError) as raised:
        call(_halyard.Halyard(), missing)
    assert str(raised.value).startswith("IO error: ")
    assert str(raised.value).endswith(" (os error 2)")
    assert not (tmp_path / "no-such-dir").exists()


NUL_PATH_CALLS = [
    ("constructor", lambda path: _halyard.Halyard(path)),
    ("constructor keyword", lambda path: _halyard.Halyard(persistence_path=path)),
    ("save", lambda path: _halyard.Halyard().save(path)),
    ("save keyword", lambda path: _halyard.Halyard().save(path=path)),
]


@pytest.mark.parametrize("call", [c[1] for c in NUL_PATH_CALLS], ids=[c[0] for c in NUL_PATH_CALLS])
def test_a_path_holding_a_nul_is_refused_and_nothing_is_read_or_written(tmp_path, call):
    # The part before the NUL names a data file that the call must neither load nor replace.
    kept = tmp_path / "data.bin"
    kept.write_bytes(bytes.fromhex("92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 76 c0 90"))
    before = kept.read_bytes()
    with pytest.raises(ValueError) as raised:
        call(str(kept) + "\0.ignored")
    assert type(raised.value) is ValueError
    assert str(raised.value) == "embedded null byte"
    assert os.listdir(tmp_path) == ["data.bin"]
    assert kept.read_bytes() == before


@pytest.fixture
def open_folder():
    """A folder of the test's own under the system's temporary folder that any user may enter
    and read, holding a copy of the module that anyone may read: a child under another user
    imports the module from there wherever the checkout lies (under a folder only its owner may
    enter, or cloned under umask 077). Removed afterwards, its subfolders opened first."""
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o755)
    module = os.path.join(folder, os.path.basename(_halyard.__file__))
    shutil.copyfile(_halyard.__file__, module)
    os.chmod(module, 0o644)
    yield folder
    for entry in os.scandir(folder):
        if entry.is_dir(follow_symlinks=False):
            os.chmod(entry.path, 0o700)
    shutil.rmtree(folder)


def run_unprivileged(code, module_folder):
    """Runs the code in a new interpreter that imports the module from module_folder, under an
    unprivileged user when the tests run as root, else as this user; skips where that user
    cannot be switched to."""
    try:
        return subprocess.run(
            [sys.executable, "-c", code], cwd="/", env={**os.environ, "PYTHONPATH": module_folder},
            capture_output=True, text=True, timeout=60,
            user=65534 if os.geteuid() == 0 else None)
    except PermissionError as refused:
        pytest.skip(f"no unprivileged user to run the child as: {refused}")


def test_a_save_into_a_folder_that_may_not_be_read_succeeds(open_folder):
    # Root reads any folder: the save then runs in a child under an unprivileged user.
    folder = os.path.join(open_folder, "unreadable")
    os.mkdir(folder)
    os.chmod(folder, 0o333)
    path = os.path.join(folder, "data.bin")
    done = run_unprivileged(textwrap.dedent(f"""
        import os
        if not os.access({folder!r}, os.W_OK | os.X_OK):
            raise SystemExit(4)
        try:
            os.listdir({folder!r})
            raise SystemExit("the folder could be read")
        except PermissionError:
            pass
        import _halyard
        h = _halyard.Halyard()
        h.set("k", "v")
        h.save({path!r})  # makes the file
        h.set("k", "w")
        h.save({path!r})
    """), open_folder)
    if done.returncode == 4:
        pytest.skip("the temporary folder is out of the unprivileged user's reach")
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    os.chmod(folder, 0o700)
    assert os.listdir(folder) == ["data.bin"]
    entries, _ = msgpack.unpackb(open(path, "rb").read())
    assert entries == [[list(b"k"), [{"String": list(b"w")}, None]]]


def test_save_refuses_a_path_that_is_not_a_str(h):
    with pytest.raises(TypeError) as raised:
        h.save(b"data.bin")
    assert str(raised.value).startswith("argument 'path': ")


def test_the_exit_save_writes_the_store_for_the_next_process(tmp_path):
    path = str(tmp_path / "data.bin")
    err = run_child(f"""
        h = _halyard.Halyard({path!r})
        h.set("k", "v")
        del h
    """, tmp_path)
    assert err == ""
    run_child(f"""
        import asyncio

        async def main():
            h = _halyard.Halyard({path!r})
            assert await h.get("k") == b"v"

        asyncio.run(main())
    """, tmp_path)


def test_two_objects_on_one_path_leave_the_first_ones_store(tmp_path):
    path = str(tmp_path / "data.bin")
    run_child(f"""
        first = _halyard.Halyard({path!r})
        first.set("who", "first")
        second = _halyard.Halyard({path!r})
        second.set("who", "second")
    """, tmp_path)
    entries, _ = msgpack.unpackb(open(path, "rb").read())
    assert entries == [[list(b"who"), [{"String": list(b"first")}, None]]]


def test_the_exit_save_keeps_a_file_that_failed_to_load(tmp_path):
    path = tmp_path / "data.bin"
    path.write_bytes(b"\x91")
    err = run_child(f"""
        h = _halyard.Halyard({str(path)!r})
        h.set("k", "v")
    """, tmp_path)
    assert err.startswith(LOAD_FAILURE_START) and err.endswith(LOAD_FAILURE_END)
    assert err.count("\n") == 1
    assert path.read_bytes() == b"\x91"


def test_the_exit_save_to_a_missing_directory_ends_quietly(tmp_path):
    path = str(tmp_path / "none" / "data.bin")
    assert run_child(f"""
        h = _halyard.Halyard({path!r})
        h.set("k", "v")
    """, tmp_path) == ""
    assert not (tmp_path / "none").exists()


def test_an_exit_save_out_of_memory_is_reported_and_the_exit_ends_normally(tmp_path, run_starved):
    path = tmp_path / "data.bin"
    # The interpreter hands what an atexit callback raised to sys.unraisablehook; the hook
    # reports it in a form of its own, since each interpreter version words its default report
    # (and where it names the callback) differently.
    done = run_starved(f"""
        import sys
        import _halyard

        def report(unraisable):
            kind = type(unraisable.exc_value)
            where = (unraisable.err_msg or "") + repr(unraisable.object)
            print(f"{{kind.__module__}}.{{kind.__qualname__}}: {{unraisable.exc_value}}",
                  "in atexit_save" if "atexit_save" in where else "elsewhere", file=sys.stderr)

        sys.unraisablehook = report
        h = _halyard.Halyard({str(path)!r})
        h.set("k", b"x" * (64 << 20))
        starve(16 << 20)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stderr == "_halyard.InternalFault: std::bad_alloc in atexit_save\n"
    assert not path.exists()
