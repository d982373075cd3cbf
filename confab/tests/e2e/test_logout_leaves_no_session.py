"""End-to-end tests of a sign-out over whatever state a kill or the user left: it removes only
files of the program's own naming (session files "<open id>.enc" of valid open ids, its temporary
files), regular files and links (as links), and leaves everything else in a shared data folder;
with no session named in "config.json" it still removes the session files and temporaries a
kill left, naming each, and where there is nothing to remove it answers as before."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

from confab_e2e import Run, error_line
from meetings_fake import tokens

LIMIT = 20
LOGOUT = "Logout success, welcome to use it again.\n"
LOGIN_SUCCESS = "Login successful. Start managing your meetings using confab.\n"
EMPTY = error_line("user config is empty, please use 'confab auth login'")


def plant(path: Path, content: bytes = b"\x01" * 64) -> Path:
    path.write_bytes(content)
    return path


def foreign_entries(sandbox) -> list[Path]:
    """What a user keeps in a data folder shared with the program."""
    data = sandbox.data
    target = plant(sandbox.root / "target.txt", b"the user's")
    link = data / "my link.enc"
    link.symlink_to(target)
    (data / "dir.enc").mkdir()
    (data / "full.enc").mkdir()
    plant(data / "full.enc" / "inside")
    os.mkfifo(data / "pipe_1.enc")
    return [plant(data / "my backup.enc"), plant(data / "a.b.enc"), plant(data / "notes.txt"),
            plant(data / ".my backup.enc-Ab12Cd.tmp"), link, data / "dir.enc", data / "full.enc",
            data / "pipe_1.enc", target]


def kinds(paths: list[Path]) -> list[str]:
    return [("link" if p.is_symlink() else "folder" if p.is_dir() else "file")
            if os.path.lexists(p) else "gone" for p in paths]


@pytest.mark.parametrize("configuration", ["unreadable", "missing", "names-none", "active"])
def test_a_logout_over_a_shared_data_folder_removes_only_its_own_files(signed_in, meetings,
                                                                       configuration):
    meta = signed_in.config / "config.json"
    ours = [plant(signed_in.data / "open_2.enc"), plant(signed_in.data / "link_1.enc")]
    ours[1].unlink()
    ours[1].symlink_to(signed_in.root / "target.txt")
    foreign = foreign_entries(signed_in)
    before = kinds(foreign)
    if configuration == "unreadable":
        meta.write_text("{not json")
    elif configuration == "missing":
        meta.unlink()
    elif configuration == "names-none":
        meta.write_text('{"active_open_id": ""}')
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, ""), result
    assert kinds(foreign) == before, "nothing of another naming or kind is touched"
    assert (signed_in.root / "target.txt").read_bytes() == b"the user's"
    assert not os.path.lexists(signed_in.data / "open_1.enc")
    assert not os.path.lexists(meta)
    # The named session is ended as always; every other session file goes too, named, and each
    # entry at a session file's name that is neither a file nor a link stays, named.
    removed = sorted(str(p) for p in ours + ([] if configuration == "active" else
                                             [signed_in.data / "open_1.enc"]))
    stuck = sorted(str(signed_in.data / name) for name in ["dir.enc", "full.enc", "pipe_1.enc"])
    said = ("" if configuration != "unreadable" else
            f"The configuration {meta} could not be read (failed to parse app metadata: ")
    lines = result.stdout.splitlines()
    assert lines[0].startswith(said) and lines[-1] == LOGOUT.strip()
    body = lines[1:-1] if configuration == "unreadable" else lines[:-1]
    assert body == ([f"Removed {path}." for path in removed] +
                    [f"Left {path}: not a regular file or a link." for path in stuck])
    assert kinds(ours) == ["gone", "gone"]


# A sign-in killed between its two renames leaves its sealed session and the temporary file
# that was to become "config.json", and no "config.json": the sign-out takes both.
def test_a_logout_after_a_kill_between_the_renames_of_a_sign_in_leaves_no_session(
        signed_in, meetings):
    meta = signed_in.config / "config.json"
    temporary = signed_in.config / ".config.json-Ab12Cd.tmp"
    meta.rename(temporary)
    session = signed_in.data / "open_1.enc"
    env = meetings.env()
    assert signed_in.run("meeting", "list", env=env, timeout=LIMIT) == Run(1, "", EMPTY)
    result = signed_in.run("auth", "logout", env=env, timeout=LIMIT)
    assert result == Run(0, f"Removed {temporary}.\nRemoved {session}.\n" + LOGOUT, "")
    assert not temporary.exists() and not session.exists()
    assert signed_in.run("auth", "logout", env=env, timeout=LIMIT) == Run(1, "", EMPTY)
    assert meetings.requests == [] and meetings.gateway_requests == []


# With nothing of the program's to remove, a sign-out answers as every command that needs a
# session does, and leaves a configuration that names no session as it is.
@pytest.mark.parametrize("meta_text", [None, '{"active_open_id": ""}'], ids=["missing", "names-none"])
def test_a_logout_with_nothing_to_remove_keeps_its_answer(signed_out, meetings, meta_text):
    meta = signed_out.config / "config.json"
    if meta_text is not None:
        meta.write_text(meta_text)
    plant(signed_out.data / "my backup.enc")
    result = signed_out.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert result == Run(1, "", EMPTY)
    assert (meta.read_text() if meta_text is not None else None) == meta_text
    assert (signed_out.data / "my backup.enc").exists()


# A sign-out killed between its two removals leaves "config.json" naming a session whose file is
# gone: the next sign-out removes the configuration and succeeds.
def test_a_logout_after_a_kill_between_its_removals_succeeds(signed_in, meetings):
    (signed_in.data / "open_1.enc").unlink()
    plant(signed_in.data / "my backup.enc")
    env = meetings.env()
    assert signed_in.run("auth", "logout", env=env, timeout=LIMIT) == Run(0, LOGOUT, "")
    assert not (signed_in.config / "config.json").exists()
    assert sorted(p.name for p in signed_in.data.iterdir() if not p.name.endswith(".lock")) == [
        "my backup.enc"]
    assert signed_in.run("auth", "logout", env=env, timeout=LIMIT) == Run(1, "", EMPTY)
    assert meetings.requests == [] and meetings.gateway_requests == []


def session_files(sandbox) -> list[str]:
    return sorted(p.name for p in sandbox.data.iterdir() if p.name.endswith(".enc"))


# A re-login as another user killed after it stored the new session but before "config.json"
# named it leaves a session file with working tokens that nothing reaches: the sign-out takes it
# with the named one, and names it.
def test_a_logout_after_a_killed_re_login_as_another_user_leaves_no_session(signed_in, meetings):
    stored = signed_in.session()
    signed_in.write_session({**stored, "open_id": "open_2", "refresh_token": "refresh-2"},
                            open_id="open_2")
    assert signed_in.active_open_id() == "open_1"
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert result == Run(0, f"Removed {signed_in.data / 'open_2.enc'}.\n" + LOGOUT, "")
    assert session_files(signed_in) == []
    assert not (signed_in.config / "config.json").exists()


# A sign-in killed between its two renames leaves its session file and no "config.json"; a later
# sign-in as another user removes it once "config.json" names the new session, so the sign-out
# after that leaves nothing.
def test_a_sign_in_after_a_killed_one_removes_the_session_it_left(signed_in, meetings):
    (signed_in.config / "config.json").unlink()
    meetings.expect_sign_in(tokens(open_id="open_2", suffix="2"))
    env = meetings.env()
    result = signed_in.run("auth", "login", "--no-browser", env=env, timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "") and result.stdout.endswith(LOGIN_SUCCESS)
    assert signed_in.active_open_id() == "open_2"
    assert session_files(signed_in) == ["open_2.enc"]
    assert signed_in.run("auth", "logout", env=env, timeout=LIMIT) == Run(0, LOGOUT, "")
    assert session_files(signed_in) == []
    assert not (signed_in.config / "config.json").exists()
