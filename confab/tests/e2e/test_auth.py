"""End-to-end tests of the `auth` group against the fake meeting service: sign-in with and
without the browser, the refusal while signed in, status in each session state, and logout.

Each sign-in waits for the gateway's first poll, five seconds after the start."""

from __future__ import annotations

import datetime
import json
import time

import pytest

from confab_e2e import Run, error_line
from meetings_fake import (AUTH_CODE, INIT_PATH, POLL_PATH, REFRESH_PATH, WEB_HOST, gateway_reply,
                           tokens)

SIGN_IN_ADDRESS = f"https://{WEB_HOST}/marketplace/velorameeting-cli-auth.html?code={AUTH_CODE}"
LOGIN_LINES = ("\nPlease open the following URL in your browser to authorize\n\n"
               f"authorize url: {SIGN_IN_ADDRESS}\n\nwaiting for authorization...\n\n")
LOGIN_SUCCESS = "Login successful. Start managing your meetings using confab.\n"
ZONE = datetime.timezone(datetime.timedelta(hours=8))


def local_time(unix_seconds: int) -> str:
    return datetime.datetime.fromtimestamp(unix_seconds, ZONE).strftime("%Y-%m-%d %H:%M:%S")


def stored_form(data: dict) -> dict:
    """The session record that a gateway answer's tokens make."""
    return {"sdk_id": data["sdk_id"], "open_id": data["open_id"],
            "access_token": data["access_token"], "refresh_token": data["refresh_token"],
            "expires": int(data["access_token_expire_time"]),
            "refresh_token_expires": int(data["refresh_token_expire_time"])}


@pytest.mark.parametrize("browser", [False, True], ids=["no-browser", "browser"])
def test_login_stores_the_approved_session(signed_out, meetings, browser):
    opened = signed_out.install_open()
    approval = tokens()
    meetings.expect_sign_in(approval)
    flags = [] if browser else ["--no-browser"]
    result = signed_out.run("auth", "login", *flags,
                            env={**meetings.env(), "CONFAB_AGENT": "helper"})
    assert result == Run(0, LOGIN_LINES + LOGIN_SUCCESS, "")
    if browser:
        # The tool runs on by itself; give it a moment to write its log.
        deadline = time.monotonic() + 5
        while not opened.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert opened.read_text() == SIGN_IN_ADDRESS + "\n"
    else:
        assert not opened.exists()

    machine_id = (signed_out.config / ".machine_id").read_text()
    init, poll = meetings.gateway_requests
    assert (init.method, init.path, init.body) == ("POST", INIT_PATH,
                                                   json.dumps({"device_id": machine_id},
                                                              separators=(",", ":")).encode())
    assert (poll.method, poll.path) == ("POST", POLL_PATH)
    assert poll.json() == {"auth_code": AUTH_CODE, "device_id": machine_id}
    assert init.header("AccessToken") is None and poll.header("Confab-Cli-Ver") is None
    assert meetings.requests == []
    assert signed_out.session() == stored_form(approval)
    assert json.loads((signed_out.config / "agent.json").read_text()) == {"agent": "helper"}


def test_login_while_signed_in_is_refused(signed_in, meetings):
    result = signed_in.run("auth", "login", "--no-browser", env=meetings.env())
    assert result == Run(1, "", error_line(
        "user has been login, please use 'confab cmd [flags]' to use"))
    assert meetings.gateway_requests == []


def test_login_replaces_a_session_whose_refresh_token_ran_out(signed_in, meetings):
    session = signed_in.session()
    signed_in.write_session({**session, "refresh_token_expires": int(time.time()) - 1})
    approval = tokens(suffix="new")
    meetings.expect_sign_in(approval)
    result = signed_in.run("auth", "login", "--no-browser", env=meetings.env())
    assert result == Run(0, LOGIN_LINES + LOGIN_SUCCESS, "")
    assert signed_in.session() == stored_form(approval)


def test_login_with_unreadable_expiry_times_stores_nothing(signed_out, meetings):
    meetings.expect_sign_in(tokens(refresh_token_expire_time="soon"))
    result = signed_out.run("auth", "login", "--no-browser", env=meetings.env())
    assert result == Run(1, LOGIN_LINES, error_line(
        'authorization failed, invalid token expiry time: "soon"'))
    assert signed_out.session() is None
    assert not (signed_out.config / "config.json").exists()


def test_status_signed_out(signed_out, meetings):
    result = signed_out.run("auth", "status", env=meetings.env())
    assert result == Run(0, "Not logged in. Please use 'confab auth login' to authenticate.\n", "")


def set_expiries(sandbox, access_left: int, refresh_left: int) -> tuple[int, int]:
    """Gives the stored session these lifetimes (seconds from now) and their expiry times."""
    now = int(time.time())
    expires, refresh_expires = now + access_left, now + refresh_left
    sandbox.write_session({**sandbox.session(), "expires": expires,
                           "refresh_token_expires": refresh_expires})
    return expires, refresh_expires


def test_status_signed_in_asks_for_the_user_name(signed_in, meetings):
    # Thirty spare seconds keep the minutes shown steady while the program starts.
    expires, refresh_expires = set_expiries(signed_in, 2 * 3600 + 30, ((3 * 24 + 4) * 60 + 5) * 60 + 30)
    meetings.expect("POST", "/v1/cli/get-user-info", {"user_name": "Ann"})
    result = signed_in.run("auth", "status", env=meetings.env())
    assert result == Run(0, (
        "Logged in\n"
        "  OpenId:  open_1\n"
        "  UserName:  Ann\n"
        f"  AccessToken:  valid (expires at {local_time(expires)}, remaining 2h 0m)\n"
        f"  RefreshToken: valid (expires at {local_time(refresh_expires)}, remaining 3d 4h 5m)\n"),
        "")
    [request] = meetings.requests
    assert request.json() == {"operator_id": "open_1", "operator_id_type": 2}
    assert request.header("Confab-Cli-Name") is None


def test_status_without_the_user_name_when_the_request_fails(signed_in, meetings):
    expires, refresh_expires = set_expiries(signed_in, 59 * 60 + 30, 3600 * 24 * 2)
    meetings.expect("POST", "/v1/cli/get-user-info", "down", status=500)
    result = signed_in.run("auth", "status", env=meetings.env())
    assert result.status == 0
    assert result.stdout.splitlines()[:3] == [
        "Logged in", "  OpenId:  open_1",
        f"  AccessToken:  valid (expires at {local_time(expires)}, remaining 59m)"]


def test_status_renews_a_running_out_access_token(signed_in, meetings):
    set_expiries(signed_in, 30, 3600)
    renewed = tokens(suffix="2", access_left=120 + 30, refresh_left=3600 * 5 + 30)
    meetings.expect_refresh(renewed)
    meetings.expect("POST", "/v1/cli/get-user-info", {"user_name": "Ann"})
    result = signed_in.run("auth", "status", env=meetings.env())
    assert result.status == 0
    assert result.stdout.splitlines()[3:] == [
        f"  AccessToken:  valid (expires at {local_time(int(renewed['access_token_expire_time']))}"
        ", remaining 2m)",
        f"  RefreshToken: valid (expires at "
        f"{local_time(int(renewed['refresh_token_expire_time']))}, remaining 5h 0m)"]
    [refresh] = meetings.gateway_requests
    assert refresh.path == REFRESH_PATH
    assert refresh.json() == {"device_id": (signed_in.config / ".machine_id").read_text(),
                              "open_id": "open_1", "refresh_token": "refresh-1",
                              "sdk_id": "sdk-1"}
    assert meetings.requests[0].header("AccessToken") == "access-2"
    assert signed_in.session() == stored_form(renewed)


def test_status_after_a_failed_renewal(signed_in, meetings):
    set_expiries(signed_in, 30, 3600)
    meetings.expect_gateway(REFRESH_PATH, gateway_reply(code=1, message="refresh token revoked"))
    result = signed_in.run("auth", "status", env=meetings.env())
    assert result == Run(
        0, "  Session has expired. Please use 'confab auth login' to re-authenticate.\n", "")
    assert signed_in.session() is None


def test_status_with_both_tokens_run_out_sends_nothing(signed_in, meetings):
    expires, refresh_expires = set_expiries(signed_in, -7200, -60)
    result = signed_in.run("auth", "status", env=meetings.env())
    assert result == Run(0, (
        "Logged in\n"
        "  OpenId:  open_1\n"
        f"  AccessToken:  expired (at {local_time(expires)})\n"
        f"  RefreshToken: expired (at {local_time(refresh_expires)})\n"), "")


def test_status_of_an_unreadable_session_fails(signed_in, meetings):
    (signed_in.config / "config.json").write_text('{"active_open_id": "a.b"}')
    result = signed_in.run("auth", "status", env=meetings.env())
    assert result == Run(1, "", error_line(
        "failed to read user config: invalid OpenId in app metadata: invalid OpenId format "
        '(only letters, digits, underscores allowed): "a.b"'))


def test_logout_clears_the_stored_session(signed_in, meetings):
    result = signed_in.run("auth", "logout", env=meetings.env())
    assert result == Run(0, "Logout success, welcome to use it again.\n", "")
    assert not (signed_in.config / "config.json").exists()
    assert not (signed_in.data / "open_1.enc").exists()
    assert signed_in.run("auth", "status").stdout.startswith("Not logged in.")


def test_logout_needs_a_session(signed_out, meetings):
    result = signed_out.run("auth", "logout", env=meetings.env())
    assert result == Run(1, "", error_line("user config is empty, please use 'confab auth login'"))
