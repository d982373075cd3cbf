"""End-to-end tests of a first sign-in at the edge of the descriptor limit: the storage check
holds what the save will need, so at every limit the sign-in either fails before it shows the
address, having sent nothing, or signs in fully; it never spends an approval it cannot store.
A session file left by an earlier run stays through every failure, and no message says that a
session file was removed."""

from __future__ import annotations

import resource
import subprocess

import pytest

from confab_e2e import Run, Sandbox, confab_binary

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


@pytest.mark.parametrize("stale_session", [False, True], ids=["fresh", "stale-session-file"])
def test_a_sign_in_at_the_descriptor_edge_spends_no_approval_it_cannot_store(
        signed_out, meetings, stale_session):
    stale = signed_out.data / "open_1.enc"
    if stale_session:
        stale.write_bytes(b"\x01" * 64)
    meetings.expect_sign_in()
    env = meetings.env()
    failed = 0
    for open_files in OPEN_FILES:
        result = sign_in_with_few_descriptors(signed_out, env, open_files)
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
    assert signed_out.session()["open_id"] == "open_1"
    assert len(meetings.gateway_requests) == 2
