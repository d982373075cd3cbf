"""End-to-end tests of the token lock held by a sign-in waiting for the user's approval: a
sign-out or a second sign-in that gives up waiting for it says that a sign-in in progress holds
it, instead of only that the wait timed out."""

from __future__ import annotations

import subprocess
import time

import pytest

from confab_e2e import Run, confab_binary, error_line
from meetings_fake import INIT_PATH, POLL_PATH, gateway_reply

LIMIT = 30


@pytest.mark.parametrize("args", [["auth", "logout"], ["auth", "login", "--no-browser"]],
                         ids=["logout", "login"])
def test_a_wait_on_a_sign_in_in_progress_says_so(signed_in, meetings, args):
    # A session whose refresh token ran out: a sign-in may start, and a sign-out has one to end.
    signed_in.write_session({**signed_in.session(), "refresh_token_expires": int(time.time()) - 1})
    meetings.gateway.expect("POST", INIT_PATH, lambda request: gateway_reply({"auth_code": "c"}))
    meetings.gateway.route("POST", POLL_PATH, lambda request: gateway_reply({"open_id": ""}))
    sign_in = subprocess.Popen([str(confab_binary()), "auth", "login", "--no-browser"],
                               env=signed_in.env(meetings.env()), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The address is printed under the lock: from here on the sign-in holds it.
        for _ in range(4):
            assert sign_in.stdout.readline() != b""
        waiting = signed_in.run(*args, env=meetings.env(), timeout=LIMIT)
    finally:
        sign_in.kill()
        sign_in.communicate()
    lock = signed_in.config / "token.lock"
    assert waiting == Run(1, "", error_line(
        f"a sign-in in progress holds {lock}; finish it or stop it first"))
    assert signed_in.session() is not None, "the sign-out did nothing"
