"""End-to-end tests of signing in and out over local files that are broken or of the wrong
kind. A sign-in that could not store its session fails before the device flow, naming the cause
(and, for an unusable master key item, that a sign-out clears it); a sign-out removes whatever it
can of the configuration, the session and an unusable master key item, and names what it could
not remove."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

from confab_e2e import KEYCHAIN_ITEM, TIME_ZONE, Run, confab_binary, error_line

LIMIT = 20
SAVE = "failed to save encrypted config: "
LOGOUT = "Logout success, welcome to use it again.\n"
CLEARS = ", please use 'confab auth logout' to clear it"


def key_item(sandbox) -> Path:
    return sandbox.home / ".local/share/confab-keychain" / KEYCHAIN_ITEM


def login(sandbox, meetings, env=None):
    return sandbox.run("auth", "login", "--no-browser", env={**meetings.env(), **(env or {})},
                       timeout=LIMIT)


def test_a_login_without_a_home_fails_before_the_device_flow(tmp_path, meetings):
    env = {"TMPDIR": str(tmp_path), "PATH": str(tmp_path), "TZ": TIME_ZONE, **meetings.env()}
    done = subprocess.run([str(confab_binary()), "auth", "login", "--no-browser"], env=env,
                          capture_output=True, timeout=LIMIT, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stdout.decode()) == (1, "")
    assert done.stderr.decode() == (
        "warning: unable to determine home directory: HOME is not set, falling back to temp dir\n"
        + error_line(SAVE + "failed to load master key: failed to read system Keychain: HOME is "
                     "not set"))
    assert meetings.gateway_requests == []


@pytest.mark.parametrize("variable, reason", [
    ("XDG_DATA_HOME", SAVE + "failed to load master key: failed to read system Keychain: open "
     "{file}/confab-keychain/" + KEYCHAIN_ITEM + ": Not a directory"),
    ("CONFAB_CLI_DATA_DIR", SAVE + "failed to create data directory: mkdir {file}: Not a directory"),
], ids=["data-home-a-file", "data-folder-a-file"])
def test_a_login_whose_folders_are_files_fails_before_the_device_flow(signed_out, meetings,
                                                                      variable, reason):
    file = signed_out.root / "a-file"
    file.write_text("")
    result = login(signed_out, meetings, {variable: str(file)})
    assert result == Run(1, "", error_line(reason.format(file=file)))
    assert meetings.gateway_requests == []


def empty(path: Path) -> None:
    path.write_text("")


def garbage(path: Path) -> None:
    path.write_text("base64:not base64 at all")


def folder(path: Path) -> None:
    path.mkdir()


def named_pipe(path: Path) -> None:
    os.mkfifo(path)


def zero_link(path: Path) -> None:
    path.symlink_to("/dev/zero")


def not_regular(path: Path) -> str:
    return f"failed to read system Keychain: open {path}: not a regular file"


ODD_ITEMS = [
    (empty, lambda path: "invalid master key length: expected 32 bytes, got 0 bytes"),
    (garbage, lambda path: "failed to read system Keychain: decode keychain item: invalid base64 length 17: not a multiple of 4"),
    (folder, not_regular),
    (named_pipe, not_regular),
    (zero_link, not_regular),
]
ODD_ITEM_IDS = ["empty", "garbage", "folder", "pipe", "zero-link"]


def plant_item(sandbox, make) -> Path:
    item = key_item(sandbox)
    item.unlink()
    make(item)
    return item


@pytest.mark.parametrize("make, reason", ODD_ITEMS, ids=ODD_ITEM_IDS)
def test_an_unusable_key_item_is_named_at_login_and_cleared_by_logout(signed_in, meetings, make,
                                                                    reason):
    item = plant_item(signed_in, make)
    refused = login(signed_in, meetings)
    assert refused == Run(1, "", error_line(
        SAVE + "failed to load master key: " + reason(item) + CLEARS))
    assert meetings.gateway_requests == []

    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(0, LOGOUT, "")
    assert not os.path.lexists(item)
    assert not (signed_in.data / "open_1.enc").exists()
    assert not (signed_in.config / "config.json").exists()

    meetings.expect_sign_in()
    assert login(signed_in, meetings).status == 0
    assert signed_in.session()["access_token"] == "access-1"


# Signed out, a sign-out still runs when only it can clear what stops a sign-in.
def test_logout_without_a_session_clears_an_unusable_key_item(signed_in, meetings):
    (signed_in.config / "config.json").unlink()
    item = plant_item(signed_in, empty)
    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(0, LOGOUT, "")
    assert not os.path.lexists(item)
    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(
        1, "", error_line("user config is empty, please use 'confab auth login'"))


@pytest.mark.parametrize("name", ["config/config.json", "data/open_1.enc"],
                         ids=["configuration", "session"])
def test_logout_removes_an_empty_folder_in_a_files_place(signed_in, meetings, name):
    path = signed_in.root / name
    path.unlink()
    path.mkdir()
    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(0, LOGOUT, "")
    assert not path.exists()
    assert not (signed_in.config / "config.json").exists()


@pytest.mark.parametrize("name, reason", [
    ("data/open_1.enc", "failed to delete encrypted config: failed to delete encrypted file: "
     "remove {path}: Directory not empty"),
    ("config/config.json", "failed to clear app metadata: failed to delete config file: "
     "remove {path}: Directory not empty"),
], ids=["session", "configuration"])
def test_logout_names_what_it_could_not_remove(signed_in, meetings, name, reason):
    path = signed_in.root / name
    path.unlink()
    (path / "inside").mkdir(parents=True)
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert result == Run(1, "", error_line("logout failed: " + reason.format(path=path)))
    # The rest went: nothing names a session any more.
    assert (path / "inside").is_dir()
    assert not (signed_in.config / "config.json").is_file()
