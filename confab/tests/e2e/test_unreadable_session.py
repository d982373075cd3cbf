"""End-to-end tests of a stored session that cannot be read (its file no longer decrypts): the
commands that do not use it still run, login replaces it, logout clears it, and every other
command fails with the reason."""

from __future__ import annotations

import os

import pytest

from confab_e2e import Run, error_line

UNREADABLE = ("failed to read encrypted config: AES-GCM decryption failed (data may be tampered or "
              "master key mismatch): message authentication failed")


@pytest.fixture
def unreadable(signed_in):
    (signed_in.data / "open_1.enc").write_bytes(b"x" * 40)
    return signed_in


@pytest.mark.parametrize("args, status, out_start, err", [
    (["--version"], 0, "confab version v1.0.14\n", ""),
    (["--help"], 0, "confab CLI — OAuth authorization, API calls\n", ""),
    (["help", "meeting"], 0, "about meeting operator cmd\n", ""),
    (["completion", "bash"], 0, "# bash completion for confab", ""),
    (["meeting", "get", "--help"], 0, "get meeting details\n", ""),
    (["auth", "status"], 1, "", error_line(f"failed to read user config: {UNREADABLE}")),
    (["meeting", "get", "--meeting-id", "m1"], 1, "", error_line(UNREADABLE)),
    (["meeting", "list"], 1, "", error_line(UNREADABLE)),
], ids=["version", "help-flag", "help-command", "completion", "leaf-help", "status",
        "meeting-get", "meeting-list"])
def test_commands_with_an_unreadable_session(unreadable, meetings, args, status, out_start, err):
    result = unreadable.run(*args, env=meetings.env())
    assert (result.status, result.stderr) == (status, err)
    assert result.stdout.startswith(out_start) and (out_start or result.stdout == "")
    assert meetings.requests == []


def test_logout_clears_it(unreadable, meetings):
    result = unreadable.run("auth", "logout", env=meetings.env())
    assert result == Run(0, "Logout success, welcome to use it again.\n", "")
    assert not (unreadable.data / "open_1.enc").exists()
    assert not (unreadable.config / "config.json").exists()


def test_login_replaces_it(unreadable, meetings):
    meetings.expect_sign_in()
    result = unreadable.run("auth", "login", "--no-browser", env=meetings.env())
    assert result.status == 0 and result.stderr == ""
    assert unreadable.session()["access_token"] == "access-1"


def _link_to_a_valid_copy(home):
    session = home.data / "open_1.enc"
    session.rename(home.data / "copy.enc")
    session.symlink_to(home.data / "copy.enc")


def _named_pipe(home):
    session = home.data / "open_1.enc"
    session.unlink()
    os.mkfifo(session)


# A session file replaced by a link is not read through it, and one replaced by a named pipe is
# refused at once instead of blocking the command (the time-out turns a block into a failure).
@pytest.mark.parametrize("replace", [_link_to_a_valid_copy, _named_pipe], ids=["link", "pipe"])
def test_a_session_file_that_is_not_a_regular_file_is_refused(signed_in, meetings, replace):
    replace(signed_in)
    path = signed_in.data / "open_1.enc"
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=20)
    assert result == Run(1, "", error_line(
        f"failed to read encrypted config: security check failed: {path} is not a regular file "
        "(possibly a symlink)"))
    assert meetings.requests == []
