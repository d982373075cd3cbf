"""End-to-end tests of a sign-in at the edge of the descriptor limit, first or again as the same
or another user: the storage check holds what the save will need, so at every limit the sign-in
either fails before it shows the address, having sent nothing, or signs in fully; it never
spends an approval it cannot store. A session file left by an earlier run stays through every
failure, and no message says that a session file was removed; once signed in, only the new
session's file is left."""

from __future__ import annotations

import resource
import subprocess

import pytest

from confab_e2e import Run, Sandbox, confab_binary
from meetings_fake import tokens

LIMIT = 20
# Below 4 the program cannot even be loaded; by 32 a whole sign-in fits.
OPEN_FILES = range(4, 33)
LOGIN_SUCCESS = "Login successful. Start managing your meetings using confab.\n"


def sign_in_with_few_descriptors(sandbox: Sandbox, env: dict[str, str], open_files: int) -> Run:
    def lower_the_limit() -> None:
        resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))

    done = subprocess.run([str(confab_binary()), "auth", "login", "--no-browser"],
                          env=sandbox.env(env), capture_output=True, timeout=LIMIT,
                          stdin=subprocess.DEVNULL, preexec_fn=lower_the_limit)
    return Run(done.returncode, done.stdout.decode(), done.stderr.decode())


@pytest.mark.parametrize("state", ["fresh", "stale-session-file", "expired-session",
                                   "expired-session-another-user"])
def test_a_sign_in_at_the_descriptor_edge_spends_no_approval_it_cannot_store(
        request, meetings, state):
    # An expired session is signed in again: the check then holds that session file's lock, which
    # is not the one the save of another user's session takes.
    expired = state.startswith("expired-session")
    sandbox = request.getfixturevalue("signed_in" if expired else "signed_out")
    stale = sandbox.data / "open_1.enc"
    if state == "stale-session-file":
        stale.write_bytes(b"\x01" * 64)
    elif expired:
        sandbox.write_session({**sandbox.session(), "refresh_token_expires": 1})
    stale_session = state != "fresh"
    open_id = "open_2" if state == "expired-session-another-user" else "open_1"
    meetings.expect_sign_in(tokens(open_id=open_id))
    env = meetings.env()
    failed = 0
    for open_files in OPEN_FILES:
        result = sign_in_with_few_descriptors(sandbox, env, open_files)
        if result.status == 0:
            assert result.stdout.endswith("waiting for authorization...\n\n" + LOGIN_SUCCESS)
            assert result.stderr == ""
            break
        assert result.stdout == "", (open_files, result)
        assert result.stderr.startswith("Error: "), (open_files, result)
        assert "the session file was removed" not in result.stderr, (open_files, result)
        assert meetings.gateway_requests == [], (open_files, result)
        assert stale.exists() == stale_session, (open_files, result)
        failed += 1
    else:
        pytest.fail("no limit of the range let the sign-in through")
    assert failed > 0
    assert sandbox.session()["open_id"] == open_id
    assert sorted(p.name for p in sandbox.data.iterdir() if p.name.endswith(".enc")) == [
        f"{open_id}.enc"]
    assert len(meetings.gateway_requests) == 2
