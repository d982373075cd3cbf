"""A local stand-in for the meeting service, built on HttpsFake: its authorization gateway
(device sign-in and token refresh), its REST API and the object storage that takes uploads at
the addresses the API hands out, each on its own port of 127.0.0.1 over TLS, all recording
every request.

    with MeetingsFake() as service:
        service.expect_sign_in()                             # init, then one approving poll
        service.expect("GET", "/v1/meetings/m1", {"subject": "s"})
        run confab with service.env()
        assert service.problems() == []
        [request] = service.requests                         # REST requests only
        request.method, request.path, request.header("Confab-Cli-Name"), request.json()

The script is per test: `expect` answers a REST request at most `times` times and is named by
`missing()` until it had them all; `route` answers any number of times. An answer is a JSON
value (sent as the body), a `str` (the body as it stands), a `Reply`, or a handler taking the
`RecordedRequest`; every REST answer made from a value carries the trace header "X-VL-Trace"
with `trace`. Gateway answers are the envelope {"code", "message", "data"} with the header
"Gw-Trace-Id".

`problems()` lists, one line each, expected requests that never came, requests no route
matched, and handlers that raised: a test asserts it is empty.

Threading: as HttpsFake.
"""

from __future__ import annotations

import threading
import time
from typing import Any, Callable, Optional, Union

from https_fake import HttpsFake, PathPattern, RecordedRequest, Reply

# The web site's host: it only appears in the sign-in address, nothing is fetched from it.
WEB_HOST = "web.meetings.test"
OPEN_ID = "open_1"
AUTH_CODE = "code-1"
INIT_PATH = "/v2/oauth2/oauth/cli-oauth-init"
POLL_PATH = "/v2/oauth2/oauth/cli-oauth-poll"
REFRESH_PATH = "/v2/oauth2/oauth/cli-refresh-token"

Answer = Union[Reply, str, bytes, dict, list, Callable[[RecordedRequest], Any]]


def tokens(open_id: str = OPEN_ID, access_left: int = 7200, refresh_left: int = 30 * 86400,
           suffix: str = "1", **overrides: Any) -> dict[str, Any]:
    """The data of an approving poll or a refresh: tokens that expire `access_left` and
    `refresh_left` seconds from now (expiry times as decimal texts, as the gateway sends them)."""
    now = int(time.time())
    data = {
        "access_token": f"access-{suffix}",
        "refresh_token": f"refresh-{suffix}",
        "access_token_expire_time": str(now + access_left),
        "refresh_token_expire_time": str(now + refresh_left),
        "open_id": open_id,
        "sdk_id": f"sdk-{suffix}",
    }
    data.update(overrides)
    return data


def gateway_reply(data: Any = None, code: int = 0, message: str = "ok",
                  trace: str = "gw-trace-1") -> Reply:
    envelope: dict[str, Any] = {"code": code, "message": message}
    if data is not None:
        envelope["data"] = data
    reply = Reply.json(envelope)
    reply.headers.append(("Gw-Trace-Id", trace))
    return reply


def rest_reply(answer: Any, trace: str = "trace-1", status: int = 200) -> Reply:
    """A REST answer: a JSON value as the body, or a str or bytes body as it stands."""
    if isinstance(answer, Reply):
        return answer
    if isinstance(answer, str):
        reply = Reply.text(answer, status)
    elif isinstance(answer, bytes):
        reply = Reply(status, answer)
    else:
        reply = Reply.json(answer, status)
    reply.headers.append(("X-VL-Trace", trace))
    return reply


class MeetingsFake:
    def __init__(self) -> None:
        self.gateway = HttpsFake()
        self.rest = HttpsFake()
        self.storage = HttpsFake()

    def start(self) -> "MeetingsFake":
        self.gateway.start()
        self.rest.start()
        self.storage.start()
        return self

    def stop(self) -> None:
        self.gateway.stop()
        self.rest.stop()
        self.storage.stop()

    def __enter__(self) -> "MeetingsFake":
        return self.start()

    def __exit__(self, *exception: Any) -> None:
        self.stop()

    def env(self) -> dict[str, str]:
        """The environment entries that point the program at this service and make it trusted."""
        return {
            "SSL_CERT_FILE": self.rest.ca_file,
            "CONFAB_OPEN_ENDPOINT": self.rest.host,
            "CONFAB_AUTH_ENDPOINT": self.gateway.host,
            "CONFAB_WEB_ENDPOINT": WEB_HOST,
        }

    # The gateway's script.

    def expect_sign_in(self, data: Optional[dict[str, Any]] = None, pending_polls: int = 0,
                       auth_code: str = AUTH_CODE,
                       approve_once: Optional[threading.Event] = None) -> None:
        """One authorization start giving `auth_code`, `pending_polls` polls that are not yet
        approved (no open id), then one poll approving with `data` (default: tokens()); with
        `approve_once`, that answer waits until the event is set (a minute at most), so the
        sign-in lasts until the test lets it end."""
        self.gateway.expect("POST", INIT_PATH,
                            lambda request: gateway_reply({"auth_code": auth_code}))
        if pending_polls:
            self.gateway.expect("POST", POLL_PATH,
                                lambda request: gateway_reply({"open_id": ""}), times=pending_polls)
        approval = tokens() if data is None else data

        def approve(request: RecordedRequest) -> Reply:
            if approve_once is not None:
                approve_once.wait(60)
            return gateway_reply(approval)

        self.gateway.expect("POST", POLL_PATH, approve)

    def expect_gateway(self, path: str, reply: Reply, times: int = 1) -> None:
        self.gateway.expect("POST", path, lambda request: reply, times=times)

    def expect_refresh(self, data: Optional[dict[str, Any]] = None) -> None:
        """One token refresh answered with `data` (default: fresh tokens with suffix 2)."""
        renewed = tokens(suffix="2") if data is None else data
        self.gateway.expect("POST", REFRESH_PATH, lambda request: gateway_reply(renewed))

    # The REST API's script.

    def expect(self, method: str, path: PathPattern, answer: Answer = None, *, times: int = 1,
               trace: str = "trace-1", status: int = 200) -> None:
        """Answers at most `times` REST requests (`answer` None: the empty object)."""
        self.rest.expect(method, path, self._handler(answer, trace, status), times=times)

    def route(self, method: str, path: PathPattern, answer: Answer = None, *,
              trace: str = "trace-1", status: int = 200) -> None:
        self.rest.route(method, path, self._handler(answer, trace, status))

    @staticmethod
    def _handler(answer: Answer, trace: str, status: int) -> Callable[[RecordedRequest], Reply]:
        if callable(answer):
            return lambda request: rest_reply(answer(request), trace, status)
        body = {} if answer is None else answer
        return lambda request: rest_reply(body, trace, status)

    # The object storage's script: uploads arrive at addresses the REST API hands out.

    def storage_address(self, path: str) -> str:
        """The whole address of `path` (query included) on the object storage."""
        return self.storage.base_url + path

    def expect_upload(self, path: PathPattern, reply: Optional[Reply] = None,
                      method: str = "PUT", times: int = 1) -> None:
        """Answers at most `times` uploads to `path` with `reply` (default: 200, no body)."""
        answer = Reply(200) if reply is None else reply
        self.storage.expect(method, path, lambda request: answer, times=times)

    # What came.

    @property
    def requests(self) -> list[RecordedRequest]:
        """The REST requests in arrival order."""
        return self.rest.requests

    @property
    def gateway_requests(self) -> list[RecordedRequest]:
        return self.gateway.requests

    @property
    def uploads(self) -> list[RecordedRequest]:
        """The requests to the object storage in arrival order."""
        return self.storage.requests

    def missing(self) -> list[str]:
        return ([f"gateway: {line}" for line in self.gateway.missing()]
                + [f"rest: {line}" for line in self.rest.missing()]
                + [f"storage: {line}" for line in self.storage.missing()])

    def problems(self) -> list[str]:
        lines = self.missing()
        for name, fake in (("gateway", self.gateway), ("rest", self.rest),
                           ("storage", self.storage)):
            lines += [f"{name}: unmatched {r.method} {r.path}" for r in fake.unmatched]
            lines += [f"{name}: handler error {text}" for text in fake.handler_errors]
        return lines
