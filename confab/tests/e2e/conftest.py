"""Fixtures of the confab end-to-end tests, shared by every command group's test file.

- `meetings`: the fake meeting service of the test (tests/fakes/meetings_fake.py); after the
  test no expected request may be missing, no request unmatched, no handler broken.
- `signed_out`: a fresh sandbox with nobody signed in.
- `signed_in`: a sandbox holding a copy of the state of one real sign-in (`confab auth login
  --no-browser` against a fake gateway, made once per session): user "open_1", access token
  "access-1" valid for two hours, refresh token "refresh-1" valid for 30 days.
- `confab`: runs the program in the `signed_in` sandbox against `meetings`:
  `confab("meeting", "get", "--meeting-id", "m1")` gives a Run (status, stdout, stderr).
"""

from __future__ import annotations

import shutil
import sys
from pathlib import Path
from typing import Callable

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

from confab_e2e import MeetingsFake, Run, Sandbox, confab_binary  # noqa: E402


@pytest.fixture(scope="session", autouse=True)
def built_program() -> Path:
    binary = confab_binary()
    if not binary.exists():
        pytest.fail(f"{binary} is missing: build first (make build)")
    return binary


@pytest.fixture(scope="session")
def signed_in_state(tmp_path_factory, built_program) -> Path:
    sandbox = Sandbox(tmp_path_factory.mktemp("signed-in"))
    with MeetingsFake() as service:
        service.expect_sign_in()
        result = sandbox.run("auth", "login", "--no-browser", env=service.env())
        assert (result.status, result.stderr) == (0, ""), result
        assert service.problems() == []
    return sandbox.root


@pytest.fixture
def meetings():
    with MeetingsFake() as service:
        yield service
        assert service.problems() == []


@pytest.fixture
def signed_out(tmp_path) -> Sandbox:
    return Sandbox(tmp_path / "sandbox")


@pytest.fixture
def signed_in(tmp_path, signed_in_state) -> Sandbox:
    root = tmp_path / "sandbox"
    shutil.copytree(signed_in_state, root)
    return Sandbox(root)


@pytest.fixture
def confab(signed_in, meetings) -> Callable[..., Run]:
    return lambda *args: signed_in.run(*args, env=meetings.env())
