"""End-to-end tests of a token refresh that does not go through: when no answer of the gateway's
own comes back (a gateway that never answers, one whose TLS handshake never completes, a status
other than 200) the stored session stays and the command fails with the gateway proxy's error;
only the gateway's refusal clears it. The silent gateways are local listeners on 127.0.0.1 that
hold every connection until the test ends; each run has a time limit."""

from __future__ import annotations

import selectors
import socket
import ssl
import threading
import time

import pytest

from confab_e2e import Run, error_line
from https_fake import Reply, shared_certificates
from meetings_fake import REFRESH_PATH, gateway_reply

LIMIT = 20


class SilentGateway:
    """Accepts connections and never answers: with `tls`, after completing the handshake and
    reading the request; without, before the handshake's first byte. Stops at once on exit."""

    def __init__(self, tls: bool) -> None:
        self._tls = tls
        self._listener = socket.create_server(("127.0.0.1", 0))
        self._wake_read, self._wake_write = socket.socketpair()
        self._held: list[socket.socket] = []
        self._thread = threading.Thread(target=self._serve, daemon=True)

    @property
    def host(self) -> str:
        return f"127.0.0.1:{self._listener.getsockname()[1]}"

    def __enter__(self) -> "SilentGateway":
        self._thread.start()
        return self

    def __exit__(self, *exception) -> None:
        self._wake_write.send(b"x")
        self._thread.join()
        for connection in self._held:
            connection.close()
        for end in (self._listener, self._wake_read, self._wake_write):
            end.close()

    def _serve(self) -> None:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        certificates = shared_certificates()
        context.load_cert_chain(certificates.cert_file, certificates.key_file)
        with selectors.DefaultSelector() as selector:
            selector.register(self._listener, selectors.EVENT_READ)
            selector.register(self._wake_read, selectors.EVENT_READ)
            while True:
                ready = [key.fileobj for key, _ in selector.select()]
                if self._wake_read in ready:
                    return
                connection, _ = self._listener.accept()
                if self._tls:
                    # The handshake and the request arrive at once from a client that is waiting.
                    connection.settimeout(5)
                    try:
                        connection = context.wrap_socket(connection, server_side=True)
                        connection.recv(65536)
                    except (OSError, ssl.SSLError):
                        pass
                self._held.append(connection)


def running_out(sandbox) -> dict:
    """Makes the stored session's access token run out within the renewal margin."""
    session = {**sandbox.session(), "expires": int(time.time()) + 30}
    sandbox.write_session(session)
    return session


@pytest.mark.parametrize("tls", [True, False], ids=["no-answer", "no-handshake"])
def test_a_silent_gateway_keeps_the_session(signed_in, meetings, tls):
    session = running_out(signed_in)
    with SilentGateway(tls) as gateway:
        env = {**meetings.env(), "CONFAB_AUTH_ENDPOINT": gateway.host}
        result = signed_in.run("meeting", "list", env=env, timeout=LIMIT)
    assert result == Run(1, "", error_line("network error, please retry later"))
    assert signed_in.session() == session
    assert meetings.requests == []


def test_a_gateway_status_other_than_200_keeps_the_session(signed_in, meetings):
    session = running_out(signed_in)
    meetings.expect_gateway(REFRESH_PATH, Reply(503, b"busy"))
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert result == Run(1, "", error_line("request failed, http status:503"))
    assert signed_in.session() == session
    assert meetings.requests == []


def test_a_refusal_clears_the_session(signed_in, meetings):
    running_out(signed_in)
    meetings.expect_gateway(REFRESH_PATH, gateway_reply(code=1, message="revoked"))
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert result == Run(1, "", error_line(
        "refresh token failed, please use 'confab auth login', and try again"))
    assert signed_in.session() is None
    assert meetings.requests == []
