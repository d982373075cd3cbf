"""End-to-end tests of a session that could not be stored: a sign-in checks the store before it
starts the device flow, and a token refresh before it spends the refresh token, so each fails at
once with the save's error and makes no gateway call. Lock files are never reached through a
link: a dangling one creates nothing at its target. A store that fails after the session file is
written keeps the session that "config.json" names."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from confab_e2e import Run, error_line
from meetings_fake import INIT_PATH, POLL_PATH, REFRESH_PATH, gateway_reply, tokens

LIMIT = 20
SAVE = "failed to save encrypted config: "


def running_out(sandbox) -> dict:
    session = {**sandbox.session(), "expires": int(time.time()) + 30}
    sandbox.write_session(session)
    return session


def dangling_link(path: Path, target: Path) -> None:
    path.unlink(missing_ok=True)
    path.symlink_to(target)


def folder(path: Path, target: Path) -> None:
    path.unlink(missing_ok=True)
    path.mkdir()


@pytest.mark.parametrize("lock, make, reason", [
    ("config/token.lock", dangling_link, "failed to open lock file: open {path}: not a regular file"),
    ("data/open_1.enc.lock", dangling_link,
     SAVE + "failed to open lock file: open {path}: not a regular file"),
    ("data/open_1.enc.lock", folder, SAVE + "failed to open lock file: open {path}: Is a directory"),
], ids=["token-lock-link", "session-lock-link", "session-lock-folder"])
def test_a_refresh_that_cannot_take_its_locks_calls_nothing(signed_in, meetings, lock, make,
                                                            reason):
    session = running_out(signed_in)
    path = signed_in.root / lock
    target = signed_in.root / "elsewhere" / "made.lock"
    target.parent.mkdir()
    make(path, target)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert result == Run(1, "", error_line(reason.format(path=path)))
    assert meetings.gateway_requests == [] and meetings.requests == []
    assert signed_in.session() == session
    assert not target.exists()


@pytest.fixture
def small_file_system(tmp_path):
    """A folder on a file system of its own with 64 KiB, unmounted after the test."""
    mount = tmp_path / "small"
    mount.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount)],
                          capture_output=True)
    if done.returncode != 0:
        pytest.skip("cannot mount a file system here: " + done.stderr.decode().strip())
    try:
        yield mount
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def fill(mount: Path) -> None:
    filler = os.open(mount / "filler", os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(filler, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(filler)


def test_a_refresh_on_a_full_file_system_calls_nothing(signed_in, meetings, small_file_system):
    session = running_out(signed_in)
    data = small_file_system / "data"
    shutil.copytree(signed_in.data, data)
    before = sorted(p.name for p in data.iterdir())
    fill(small_file_system)
    env = {**meetings.env(), "CONFAB_CLI_DATA_DIR": str(data)}
    result = signed_in.run("meeting", "list", env=env, timeout=LIMIT)
    assert (result.status, result.stdout) == (1, "")
    assert re.fullmatch(
        re.escape(f"Error: {SAVE}failed to write temp file: write {data}/.open_1.enc-")
        + r"[A-Za-z0-9]{6}" + re.escape(".tmp: No space left on device\n"), result.stderr)
    assert meetings.gateway_requests == []
    assert sorted(p.name for p in data.iterdir()) == before
    shutil.copy(data / "open_1.enc", signed_in.data / "open_1.enc")
    assert signed_in.session() == session


@pytest.fixture
def config_on_small_file_system(signed_in, small_file_system):
    """The sandbox's configuration folder moved onto the small file system (the folder's path
    stays, as a link), so that "config.json" can be left without room while the session file,
    in the data folder, has plenty."""
    moved = small_file_system / "config"
    shutil.copytree(signed_in.config, moved)
    shutil.rmtree(signed_in.config)
    signed_in.config.symlink_to(moved)
    return small_file_system


def filling_then(mount: Path, answer):
    def handler(request):
        fill(mount)
        return answer
    return handler


# The file system of "config.json" fills up while the gateway answers: the session file is
# stored, "config.json" cannot be rewritten, and it names that session already, so the new
# session is in place and the command goes on.
def test_a_relogin_whose_configuration_cannot_be_rewritten_keeps_the_named_session(
        signed_in, meetings, config_on_small_file_system):
    signed_in.write_session({**signed_in.session(), "refresh_token_expires": int(time.time()) - 1})
    meetings.gateway.expect("POST", INIT_PATH, lambda request: gateway_reply({"auth_code": "c"}))
    meetings.gateway.expect("POST", POLL_PATH, filling_then(
        config_on_small_file_system, gateway_reply(tokens(suffix="new"))))
    result = signed_in.run("auth", "login", "--no-browser", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, ""), result
    assert result.stdout.endswith("Login successful. Start managing your meetings using confab.\n")
    assert signed_in.session()["refresh_token"] == "refresh-new"


def test_a_refresh_whose_configuration_cannot_be_rewritten_keeps_the_renewed_session(
        signed_in, meetings, config_on_small_file_system):
    running_out(signed_in)
    meetings.gateway.expect("POST", REFRESH_PATH, filling_then(
        config_on_small_file_system, gateway_reply(tokens(suffix="2"))))
    meetings.expect("GET", "/v1/meetings/m1", {"subject": "s"})
    result = signed_in.run("meeting", "get", "--meeting-id", "m1", env=meetings.env(),
                           timeout=LIMIT)
    assert (result.status, result.stderr) == (0, ""), result
    assert signed_in.session()["refresh_token"] == "refresh-2"
    assert [request.header("AccessToken") for request in meetings.requests] == ["access-2"]
