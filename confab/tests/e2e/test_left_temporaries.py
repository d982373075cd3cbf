"""End-to-end tests of the temporary files that a command killed just before the rename of a
replacement leaves beside the file (".<name>-XXXXXX.tmp"): the rename is the commit, so such a
file is garbage. The next command that takes the session file's lock (a refresh, a sign-in)
removes those of that file, and a sign-out removes every one of the program's own, so no session
outlives it in a temporary file. Files of any other naming stay."""

from __future__ import annotations

import time
from pathlib import Path

from confab_e2e import KEYCHAIN_ITEM, Run
from meetings_fake import tokens

LIMIT = 20
LOGOUT = "Logout success, welcome to use it again.\n"


def plant(path: Path, size: int = 300) -> Path:
    path.write_bytes(b"\x01" * size)
    path.chmod(0o600)
    return path


def left_by_kills(sandbox) -> list[Path]:
    """What kills at the rename leave: sessions (one with the zero room a refresh's check makes),
    the configuration and agent records, the master key item."""
    keychain = sandbox.home / ".local/share/confab-keychain"
    return [
        plant(sandbox.data / ".open_1.enc-Ab12Cd.tmp"),
        plant(sandbox.data / ".open_1.enc-zzzzzz.tmp", 8192),
        plant(sandbox.data / ".open_2.enc-QwErTy.tmp"),
        plant(sandbox.data / ".probe.enc-P0P0P0.tmp", 8192),
        plant(sandbox.config / ".config.json-Zx9Yw8.tmp", 4096),
        plant(sandbox.config / ".agent.json-Q1w2E3.tmp"),
        plant(keychain / f".{KEYCHAIN_ITEM}-Mn0Pq1.tmp"),
    ]


def of_other_naming(sandbox) -> list[Path]:
    return [
        plant(sandbox.data / ".open_1.enc-Ab12.tmp"),
        plant(sandbox.data / "open_1.enc-Ab12Cd.tmp"),
        plant(sandbox.data / ".notes.txt-Ab12Cd.tmp"),
        plant(sandbox.config / ".machine_id-Ab12Cd.tmp"),
        plant(sandbox.config / ".other.json-Ab12Cd.tmp"),
    ]


def test_logout_removes_every_temporary_file_of_its_own(signed_in, meetings):
    left = left_by_kills(signed_in)
    others = of_other_naming(signed_in)
    result = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert result == Run(0, LOGOUT, "")
    assert [path for path in left if path.exists()] == []
    assert [path for path in others if not path.exists()] == []
    assert not (signed_in.data / "open_1.enc").exists()


def test_a_refresh_removes_the_temporary_files_of_its_session(signed_in, meetings):
    signed_in.write_session({**signed_in.session(), "expires": int(time.time()) + 30})
    killed = [plant(signed_in.data / ".open_1.enc-Ab12Cd.tmp"),
              plant(signed_in.data / ".open_1.enc-zzzzzz.tmp", 8192)]
    other_session = plant(signed_in.data / ".open_2.enc-QwErTy.tmp")
    meetings.expect_refresh(tokens(suffix="2"))
    meetings.expect("GET", "/v1/meetings/m1", {"subject": "s"})
    result = signed_in.run("meeting", "get", "--meeting-id", "m1", env=meetings.env(),
                           timeout=LIMIT)
    assert result.status == 0, result
    assert signed_in.session()["refresh_token"] == "refresh-2"
    assert [path for path in killed if path.exists()] == []
    assert other_session.exists(), "another session's file is not this command's to tidy"


def test_a_sign_in_removes_the_temporary_files_of_its_session(signed_in, meetings):
    signed_in.write_session({**signed_in.session(), "refresh_token_expires": int(time.time()) - 1})
    killed = plant(signed_in.data / ".open_1.enc-Ab12Cd.tmp")
    meetings.expect_sign_in(tokens(suffix="new"))
    result = signed_in.run("auth", "login", "--no-browser", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    assert not killed.exists()
    assert signed_in.session()["refresh_token"] == "refresh-new"
