"""End-to-end test of the upload address rule of `confab tshoot log --upload`: the archive and
its authorization go only to an https address; any other is refused before a connection is
made, and the failure is logged as a bad upload address."""

from __future__ import annotations

import datetime
import socket

import pytest

from confab_e2e import error_line

ZONE = datetime.timezone(datetime.timedelta(hours=8))
TODAY = datetime.datetime.now(ZONE).date().isoformat()
DAY = (datetime.datetime.now(ZONE).date() - datetime.timedelta(days=1)).isoformat()
SECRET_AUTH = "Bearer s3cret-auth"


@pytest.fixture
def listener():
    """A plain TCP port on 127.0.0.1 that never accepts: a connection made to it stays queued."""
    with socket.create_server(("127.0.0.1", 0)) as server:
        server.setblocking(False)
        yield server


def connected(server: socket.socket) -> bool:
    try:
        server.accept()[0].close()
        return True
    except BlockingIOError:
        return False


@pytest.mark.parametrize("scheme", ["http://", "ftp://", "HTTP://", ""],
                         ids=["http", "ftp", "upper-case-http", "no-scheme"])
def test_an_address_that_is_not_https_gets_nothing(signed_in, meetings, listener, scheme):
    logs = signed_in.config / "logs"
    logs.mkdir(parents=True, exist_ok=True)
    (logs / f"confab-{DAY}.log").write_text(f"{DAY} 10:00:00.000 [t] [INFO] a:1 m\n")
    address = f"{scheme}127.0.0.1:{listener.getsockname()[1]}/up/obj"
    meetings.expect("GET", "/v1/cli/tshoot/log/upload-token",
                    {"log_id": "L1", "upload_url": address, "upload_auth": SECRET_AUTH})
    result = signed_in.run("tshoot", "log", "--upload", env=meetings.env(), timeout=20)
    assert (result.status, result.stdout, result.stderr) == (
        1, "", error_line("failed to upload log, please try again 1 minute"))
    assert not connected(listener)
    assert meetings.uploads == []
    log = (logs / f"confab-{TODAY}.log").read_text()
    [line] = [text for text in log.splitlines() if "failed to upload log: " in text]
    assert line.split(" ", 5)[5] == ("failed to upload log: failed to build VOS request: "
                                     "the upload address must use https")
    assert SECRET_AUTH not in log
    assert sorted(p.name for p in logs.iterdir() if "confab_ts_" in p.name) == []
