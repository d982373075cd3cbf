"""Helpers of the confab end-to-end tests: the built program run in a sandbox of its own
folders, the stored session read and written as the program keeps it, and the checks of one
sent request.

A Sandbox is one folder holding the program's home ("home", with the keychain stand-in under
".local/share/confab-keychain"), configuration ("config") and data ("data") folders, and a
folder of tools ("bin") that is the whole executable search path: a recording `open` stands
there when a test asks for one. The program runs with a fixed time zone (UTC+8), so times
print the same everywhere.
"""

from __future__ import annotations

import base64
import dataclasses
import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Any, Optional

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "tests" / "fakes"))

from https_fake import RecordedRequest  # noqa: E402
from meetings_fake import OPEN_ID, MeetingsFake  # noqa: E402,F401

# Eight hours east of UTC, without daylight saving, in the form that needs no zone database.
TIME_ZONE = "CST-8"
# The stand-in names an item by the hexadecimal bytes of its service and account.
KEYCHAIN_ITEM = b"confab".hex() + "." + b"master.key".hex()


def confab_binary() -> Path:
    build = Path(os.environ.get("BUILD_DIR") or REPO / "build" / "default")
    return (build if build.is_absolute() else REPO / build) / "bin" / "confab"


@dataclasses.dataclass
class Run:
    status: int
    stdout: str
    stderr: str


class Sandbox:
    def __init__(self, root: Path) -> None:
        self.root = root
        for folder in (self.home, self.config, self.data, self.bin):
            folder.mkdir(parents=True, exist_ok=True)

    home = property(lambda self: self.root / "home")
    config = property(lambda self: self.root / "config")
    data = property(lambda self: self.root / "data")
    bin = property(lambda self: self.root / "bin")

    def env(self, extra: Optional[dict[str, str]] = None) -> dict[str, str]:
        """Only these entries: no variable of the caller (proxies, CONFAB_*, XDG_*) leaks in."""
        environment = {
            "HOME": str(self.home),
            "CONFAB_CLI_CONFIG_DIR": str(self.config),
            "CONFAB_CLI_DATA_DIR": str(self.data),
            "PATH": str(self.bin),
            "TZ": TIME_ZONE,
        }
        environment.update(extra or {})
        return environment

    def run(self, *args: str, env: Optional[dict[str, str]] = None, timeout: float = 60) -> Run:
        done = subprocess.run([str(confab_binary()), *args], env=self.env(env), capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)
        return Run(done.returncode, done.stdout.decode(), done.stderr.decode())

    # The recording browser opener.

    def install_open(self) -> Path:
        """Puts an `open` on the search path that writes each argument on a line of its log."""
        log = self.root / "open.log"
        tool = self.bin / "open"
        tool.write_text(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{log}'; done\n")
        tool.chmod(0o755)
        return log

    # The stored session, as the program keeps it.

    def _master_key(self) -> bytes:
        stored = (self.home / ".local/share/confab-keychain" / KEYCHAIN_ITEM).read_text()
        assert stored.startswith("base64:")
        return base64.b64decode(base64.b64decode(stored[len("base64:"):]))

    def active_open_id(self) -> Optional[str]:
        meta = self.config / "config.json"
        return json.loads(meta.read_text())["active_open_id"] if meta.exists() else None

    def session(self) -> Optional[dict[str, Any]]:
        """The active stored session, decrypted; None when nobody is signed in."""
        open_id = self.active_open_id()
        sealed = self.data / f"{open_id}.enc"
        if not open_id or not sealed.exists():
            return None
        raw = sealed.read_bytes()
        plain = AESGCM(self._master_key()).decrypt(raw[:12], raw[12:], open_id.encode())
        return json.loads(plain)

    def write_session(self, session: dict[str, Any], open_id: Optional[str] = None) -> None:
        """Replaces the active session's record (its open id unchanged), or stores the session
        file of `open_id`, leaving "config.json" as it is."""
        open_id = open_id or self.active_open_id()
        assert open_id, "no active session to replace"
        nonce = os.urandom(12)
        sealed = AESGCM(self._master_key()).encrypt(nonce, json.dumps(session).encode(),
                                                    open_id.encode())
        (self.data / f"{open_id}.enc").write_bytes(nonce + sealed)


def wire_json(value: Any) -> bytes:
    """A request body as the program writes it: compact, members in ascending key order, text
    as UTF-8 with <, > and & escaped."""
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026").encode()


@dataclasses.dataclass(frozen=True)
class Sent:
    """One expected REST request: the method, the path as sent (escapes included), the query as
    sent (keys in ascending order) or "", the body (None: no body) and the API command name
    (None: no "Confab-Cli-Name" header)."""
    method: str
    path: str
    query: str = ""
    body: Any = None
    api: Optional[str] = None

    def check(self, request: RecordedRequest) -> None:
        target = self.path + (f"?{self.query}" if self.query else "")
        assert (request.method, request.path) == (self.method, target), (request.method, request.path)
        assert request.header("Confab-Cli-Name") == self.api
        if self.body is None:
            assert request.body == b""
        else:
            assert request.body == wire_json(self.body)


def error_line(message: str) -> str:
    return f"Error: {message}\n"
