"""End-to-end tests of signing in and out over local files that are broken or of the wrong
kind. A sign-in that could not store its session fails before the device flow, naming the cause
(and, for an unusable master key item, that a sign-out clears it); a sign-out removes whatever it
can of the configuration, the session files of the program's naming and an unusable master key
item, leaves entries of any other kind in a session file's place, and names what it could not
remove."""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

import pytest

from confab_e2e import KEYCHAIN_ITEM, TIME_ZONE, Run, confab_binary, error_line
from meetings_fake import INIT_PATH, POLL_PATH, gateway_reply, tokens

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


# Signed out, a sign-out still runs when only it can clear what stops a sign-in, and takes the
# session file that no configuration names with it.
def test_logout_without_a_session_clears_an_unusable_key_item(signed_in, meetings):
    (signed_in.config / "config.json").unlink()
    item = plant_item(signed_in, empty)
    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(
        0, f"Removed {signed_in.data / 'open_1.enc'}.\n" + LOGOUT, "")
    assert not os.path.lexists(item)
    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(
        1, "", error_line("user config is empty, please use 'confab auth login'"))


# An empty folder in the configuration's place goes; one in a session file's place is not the
# program's and stays, named, while the configuration that named it goes.
@pytest.mark.parametrize("name", ["config/config.json", "data/open_1.enc"],
                         ids=["configuration", "session"])
def test_logout_over_an_empty_folder_in_a_files_place(signed_in, meetings, name):
    path = signed_in.root / name
    path.unlink()
    path.mkdir()
    configuration = name.startswith("config/")
    # A configuration that is a folder cannot be read, and its sign-out says so.
    said = (f"The configuration {path} could not be read (read {path}: Is a directory): removed "
            f"it.\nRemoved {signed_in.data / 'open_1.enc'}.\n" if configuration else
            f"Left {path}: not a regular file or a link.\n")
    assert signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT) == Run(
        0, said + LOGOUT, "")
    assert path.exists() == (not configuration)
    assert not (signed_in.config / "config.json").exists()


def folder_with_entries(sandbox, name: str) -> Path:
    """Puts a folder holding a folder in the place of the file `name` of the sandbox."""
    path = sandbox.root / name
    path.unlink()
    (path / "inside").mkdir(parents=True)
    return path


def test_logout_names_what_it_could_not_remove(signed_in, meetings):
    path = folder_with_entries(signed_in, "config/config.json")
    reason = ("failed to clear app metadata: failed to delete config file: remove {path}: "
              "Directory not empty")
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert result == Run(1, "", error_line("logout failed: " + reason.format(path=path)))
    # The rest went: nothing names a session any more.
    assert (path / "inside").is_dir()
    assert not (signed_in.config / "config.json").is_file()


def too_large(path: Path) -> None:
    path.write_text(" " * (1024 * 1024 + 1))


# A configuration that cannot be read no longer says which session is active: every session file
# goes with it, so none is found again once a readable configuration is back.
@pytest.mark.parametrize("make, cause", [
    (garbage, "failed to parse app metadata: {message}"),
    (folder, "read {path}: Is a directory"),
    (named_pipe, "open {path}: not a regular file"),
    (too_large, "read {path}: larger than 1048576 bytes"),
], ids=["garbage", "folder", "pipe", "too-large"])
def test_logout_over_an_unreadable_configuration_removes_every_session(signed_in, meetings, make,
                                                                       cause):
    meta = signed_in.config / "config.json"
    other = signed_in.data / "open_2.enc"
    other.write_bytes((signed_in.data / "open_1.enc").read_bytes())
    meta.unlink()
    make(meta)
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    said, first, second, success = result.stdout.split("\n", 3)
    assert [first, second] == [f"Removed {signed_in.data / 'open_1.enc'}.", f"Removed {other}."]
    prefix = f"The configuration {meta} could not be read ("
    suffix = "): removed it."
    assert said.startswith(prefix) and said.endswith(suffix), said
    reason = said[len(prefix):-len(suffix)]
    if "{message}" in cause:
        assert reason.startswith(cause.split("{message}")[0]), reason
    else:
        assert reason == cause.format(path=meta)
    assert success == LOGOUT
    assert not os.path.lexists(meta)
    assert sorted(p.name for p in signed_in.data.iterdir() if p.name.endswith(".enc")) == []

    meta.write_text('{"active_open_id": "open_1"}')
    assert signed_in.run("auth", "status", env=meetings.env(), timeout=LIMIT) == Run(
        0, "Not logged in. Please use 'confab auth login' to authenticate.\n", "")


def test_logout_over_an_unreadable_configuration_leaves_a_folder_in_a_session_files_place(
        signed_in, meetings):
    meta = signed_in.config / "config.json"
    garbage(meta)
    stuck = signed_in.data / "open_2.enc"
    (stuck / "inside").mkdir(parents=True)
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout.endswith(f"): removed it.\nRemoved {signed_in.data / 'open_1.enc'}.\n"
                                  f"Left {stuck}: not a regular file or a link.\n"
                                  + LOGOUT), result.stdout
    assert (stuck / "inside").is_dir()
    assert not (signed_in.data / "open_1.enc").exists()
    assert not meta.exists()


# A sign-in fails before its device flow where a folder stands in the place of a file it would
# rename into place: the configuration, or the session file of the user signed in last.
@pytest.mark.parametrize("name, reason", [
    ("config/config.json",
     "failed to update app metadata: failed to save app metadata: replace {path}: Is a directory"),
    ("data/open_1.enc", SAVE + "failed to atomically replace encrypted file: replace {path}: "
     "Is a directory"),
], ids=["configuration", "session"])
def test_a_login_over_a_folder_fails_before_the_device_flow(signed_in, meetings, name, reason):
    path = folder_with_entries(signed_in, name)
    result = login(signed_in, meetings)
    assert result == Run(1, "", error_line(reason.format(path=path)))
    assert meetings.gateway_requests == []


# The configuration turns into a folder while the user approves: the store fails after the
# device flow, the "Error:" line names why and that the session file written meanwhile went.
def test_a_login_whose_store_fails_after_the_flow_names_the_cause_and_keeps_no_session(
        signed_out, meetings):
    meta = signed_out.config / "config.json"

    def approve_after_breaking_the_configuration(request):
        (meta / "inside").mkdir(parents=True)
        return gateway_reply(tokens())

    meetings.gateway.expect("POST", INIT_PATH, lambda request: gateway_reply({"auth_code": "c"}))
    meetings.gateway.expect("POST", POLL_PATH, approve_after_breaking_the_configuration)
    result = login(signed_out, meetings)
    assert result.status == 1
    pattern = (r"Error: authorization failed, please try 'confab auth login' again: failed to "
               r"update app metadata \(encrypted data saved, please retry\): failed to save app "
               r"metadata: rename \S+/\.config\.json-\w{6}\.tmp to " + re.escape(str(meta)) +
               r": Is a directory; the session file was removed\n")
    assert re.fullmatch(pattern, result.stderr), result.stderr
    assert not (signed_out.data / "open_1.enc").exists()
    assert [p.name for p in signed_out.config.iterdir() if p.name.endswith(".tmp")] == []
