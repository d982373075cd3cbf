"""A local HTTPS service for tests, on 127.0.0.1 over real TLS, that records every request.

At first use a throwaway certificate authority and a server certificate for 127.0.0.1 and
localhost are made with the `openssl` command in a temporary folder (removed at exit); a client
trusts the fake through `ca_file`, for example with SSL_CERT_FILE.

    from https_fake import HttpsFake, Reply

    with HttpsFake() as fake:
        fake.expect("POST", "/v2/p/ocr/general-text", lambda request: Reply.json({"result": {}}))
        fake.route("GET", "/health", lambda request: "ok")    # any number of times, or never
        run_program(env={**os.environ, **fake.env()}, endpoint=fake.host)
        assert fake.missing() == []
        request = fake.requests[0]
        request.method, request.path, request.header("Content-Type"), request.json()

`route(method, path, handler)` answers every matching request; `expect(..., times=1)` answers at
most `times` requests and `missing()` names each expectation that got fewer. Routes are tried in
the order they were added and the first that matches answers; a used-up expectation no longer
matches, so `expect(..., Reply(504))` before `route(..., ok)` answers 504 once and then ok.
`method` is a method name or "*"; `path` is matched against the path without its query, exactly
when a str, with fullmatch when a compiled regular expression.

A handler takes the `RecordedRequest` and gives a `Reply`, a str or bytes (status 200), a dict or
list (JSON, status 200), or a tuple (status, body). A request no route matches gets 404 and is
also listed in `unmatched`; a handler that raises gives 500 and its traceback goes to
`handler_errors`.

`RecordedRequest` has `method`, `path` (the request target exactly as sent, query included),
`headers` (list of (name, value) in the order sent), `body` (bytes), and the helpers
`header(name)`, `header_values(name)`, `url_path`, `query` and `json()`. `requests` lists every
recorded request in arrival order.

Run as a program (`python3 https_fake.py serve [folder]`), it serves the probe routes of
`add_probe_routes`, prints one line "port=<port> ca=<ca file>", and stops when its standard input
closes; with a folder it uses the certificates that `python3 https_fake.py certificates folder`
made there, so that many fakes in a row share one set.

`stop()` returns at once: the serving loop wakes on it rather than polling for it.

Threading: each connection is served on its own thread; every method of HttpsFake may be called
from any thread.
"""

from __future__ import annotations

import atexit
import dataclasses
import json as jsonlib
import os
import re
import selectors
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable, Optional, Union


@dataclasses.dataclass(frozen=True)
class Certificates:
    ca_file: str
    cert_file: str
    key_file: str


_certificates: Optional[Certificates] = None
_certificates_lock = threading.Lock()


def _openssl(*arguments: str, folder: str) -> None:
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)


def make_certificates(folder: str) -> Certificates:
    """Makes a CA and a server certificate for 127.0.0.1 and localhost signed by it, in folder."""
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Throwaway Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", folder=folder)
    _openssl("req", *curve, "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=127.0.0.1", folder=folder)
    with open(os.path.join(folder, "server.ext"), "w", encoding="ascii") as extensions:
        extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                         "basicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature\n"
                         "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
             folder=folder)
    return certificates_in(folder)


def certificates_in(folder: str) -> Certificates:
    """The certificates that make_certificates made in folder."""
    return Certificates(*(os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key")))


def shared_certificates() -> Certificates:
    """One set of certificates per process, made on first use and removed at exit."""
    global _certificates
    with _certificates_lock:
        if _certificates is None:
            folder = tempfile.mkdtemp(prefix="https-fake-")
            atexit.register(shutil.rmtree, folder, True)
            _certificates = make_certificates(folder)
        return _certificates


@dataclasses.dataclass
class RecordedRequest:
    method: str
    path: str
    headers: list[tuple[str, str]]
    body: bytes

    def header_values(self, name: str) -> list[str]:
        return [value for key, value in self.headers if key.lower() == name.lower()]

    def header(self, name: str) -> Optional[str]:
        values = self.header_values(name)
        return values[0] if values else None

    @property
    def url_path(self) -> str:
        return self.path.split("?", 1)[0]

    @property
    def query(self) -> dict[str, list[str]]:
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)

    def json(self) -> Any:
        return jsonlib.loads(self.body)

    def to_dict(self) -> dict[str, Any]:
        """A JSON-ready form; the body as Latin-1 text, so every byte survives."""
        return {"method": self.method, "path": self.path,
                "headers": [list(pair) for pair in self.headers],
                "body": self.body.decode("latin-1")}


@dataclasses.dataclass
class Reply:
    status: int = 200
    body: bytes = b""
    headers: list[tuple[str, str]] = dataclasses.field(default_factory=list)

    @classmethod
    def json(cls, value: Any, status: int = 200) -> "Reply":
        return cls(status, jsonlib.dumps(value).encode(), [("Content-Type", "application/json")])

    @classmethod
    def text(cls, text: str, status: int = 200) -> "Reply":
        return cls(status, text.encode(), [("Content-Type", "text/plain; charset=utf-8")])


Handler = Callable[[RecordedRequest], Any]
PathPattern = Union[str, "re.Pattern[str]"]


def _as_reply(answer: Any) -> Reply:
    if isinstance(answer, Reply):
        return answer
    if isinstance(answer, (dict, list)):
        return Reply.json(answer)
    if isinstance(answer, str):
        return Reply.text(answer)
    if isinstance(answer, bytes):
        return Reply(200, answer)
    if isinstance(answer, tuple) and len(answer) == 2:
        status, body = answer
        return Reply(status, body.encode() if isinstance(body, str) else body)
    raise TypeError(f"a handler gave {type(answer).__name__}, not a reply")


@dataclasses.dataclass
class _Route:
    method: str
    path: PathPattern
    handler: Handler
    remaining: Optional[int]  # None: any number of times
    expected: int
    record: bool

    def matches(self, request: RecordedRequest) -> bool:
        if self.remaining == 0:
            return False
        if self.method != "*" and self.method != request.method:
            return False
        if isinstance(self.path, str):
            return self.path == request.url_path
        return self.path.fullmatch(request.url_path) is not None

    def describe(self) -> str:
        path = self.path if isinstance(self.path, str) else self.path.pattern
        return f"{self.method} {path}"


class HttpsFake:
    def __init__(self, certificates: Optional[Certificates] = None):
        self._certificates = certificates or shared_certificates()
        self._lock = threading.Lock()
        self._routes: list[_Route] = []
        self._requests: list[RecordedRequest] = []
        self._unmatched: list[RecordedRequest] = []
        self._handler_errors: list[str] = []
        self._server: Optional[_Server] = None
        self._thread: Optional[threading.Thread] = None

    # Set-up.

    def route(self, method: str, path: PathPattern, handler: Handler, record: bool = True) -> None:
        """Answers every matching request; with record=False the request is not recorded."""
        with self._lock:
            self._routes.append(_Route(method, path, handler, None, 0, record))

    def expect(self, method: str, path: PathPattern, handler: Handler, times: int = 1) -> None:
        """Answers at most `times` matching requests; missing() names it until it had them all."""
        with self._lock:
            self._routes.append(_Route(method, path, handler, times, times, True))

    def start(self) -> "HttpsFake":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self._certificates.cert_file, self._certificates.key_file)
        self._server = _Server(self, context)
        self._thread = threading.Thread(target=self._server.serve_until_stopped,
                                        name="https-fake", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is not None:
            self._server.stop_serving()
            self._thread.join()
            self._server.server_close()
            self._server = None

    def __enter__(self) -> "HttpsFake":
        return self.start()

    def __exit__(self, *exception: Any) -> None:
        self.stop()

    # Where it listens and how to trust it.

    @property
    def port(self) -> int:
        assert self._server is not None, "the fake is not started"
        return self._server.server_address[1]

    @property
    def host(self) -> str:
        return f"127.0.0.1:{self.port}"

    @property
    def base_url(self) -> str:
        return f"https://{self.host}"

    @property
    def ca_file(self) -> str:
        return self._certificates.ca_file

    def env(self) -> dict[str, str]:
        """Environment entries that make a client trust this fake."""
        return {"SSL_CERT_FILE": self.ca_file}

    # What came.

    @property
    def requests(self) -> list[RecordedRequest]:
        with self._lock:
            return list(self._requests)

    @property
    def unmatched(self) -> list[RecordedRequest]:
        with self._lock:
            return list(self._unmatched)

    @property
    def handler_errors(self) -> list[str]:
        with self._lock:
            return list(self._handler_errors)

    def forget_requests(self) -> None:
        """Empties `requests` and `unmatched`, so one fake can serve test after test."""
        with self._lock:
            self._requests.clear()
            self._unmatched.clear()

    def missing(self) -> list[str]:
        """One line per expectation that got fewer requests than it expected."""
        with self._lock:
            return [f"{route.describe()} (expected {route.expected}, got "
                    f"{route.expected - route.remaining})"
                    for route in self._routes if route.remaining]

    def wait_for_requests(self, count: int, timeout: float = 5.0) -> list[RecordedRequest]:
        """The recorded requests once there are at least `count`, or when `timeout` s passed."""
        deadline = time.monotonic() + timeout
        while len(self.requests) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.requests

    # Serving, called from the connection threads.

    def _answer(self, request: RecordedRequest) -> Reply:
        with self._lock:
            route = next((r for r in self._routes if r.matches(request)), None)
            if route is not None and route.remaining is not None:
                route.remaining -= 1
            if route is None or route.record:
                self._requests.append(request)
            if route is None:
                self._unmatched.append(request)
        if route is None:
            return Reply.text(f"no route for {request.method} {request.url_path}", 404)
        try:
            return _as_reply(route.handler(request))
        except Exception:  # a broken handler must show in the test, not kill the server
            text = traceback.format_exc()
            with self._lock:
                self._handler_errors.append(text)
            return Reply.text(text, 500)


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    # Stopping must not wait for handlers that are still sleeping to test a client's time-out.
    block_on_close = False

    def __init__(self, fake: HttpsFake, context: ssl.SSLContext):
        self.fake = fake
        self.tls = context
        super().__init__(("127.0.0.1", 0), _RequestHandler)
        # stop_serving writes a byte here, which wakes the serving loop at once; the standard
        # loop notices a stop only at its next poll, half a second later.
        self._wake_reader, self._wake_writer = socket.socketpair()

    def serve_until_stopped(self) -> None:
        with selectors.DefaultSelector() as selector:
            selector.register(self.socket, selectors.EVENT_READ)
            selector.register(self._wake_reader, selectors.EVENT_READ)
            while all(key.fileobj is not self._wake_reader for key, _ in selector.select()):
                self.handle_request()

    def stop_serving(self) -> None:
        self._wake_writer.send(b"\0")

    def server_close(self) -> None:
        super().server_close()
        self._wake_reader.close()
        self._wake_writer.close()

    # The TLS handshake runs on the connection's own thread, so one slow client cannot hold up
    # the others.
    def finish_request(self, request, client_address) -> None:
        request.settimeout(30)
        try:
            connection = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            connection.close()


class _RequestHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: _Server

    def log_message(self, format: str, *args: Any) -> None:
        pass

    # Every method name is served by the same dispatcher.
    def __getattr__(self, name: str) -> Any:
        if name.startswith("do_"):
            return self._serve
        raise AttributeError(name)

    def _read_body(self) -> bytes:
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _serve(self) -> None:
        request = RecordedRequest(self.command, self.path, list(self.headers.items()),
                                  self._read_body())
        reply = self.server.fake._answer(request)
        # These statuses never carry a body; bytes sent after one would be read as the next
        # answer on the connection.
        bodiless = reply.status < 200 or reply.status in (204, 304)
        self.send_response(reply.status)
        for name, value in reply.headers:
            self.send_header(name, value)
        framed = any(name.lower() in ("content-length", "transfer-encoding")
                     for name, _ in reply.headers)
        if not bodiless and not framed:
            self.send_header("Content-Length", str(len(reply.body)))
        self.end_headers()
        if self.command != "HEAD" and not bodiless:
            self.wfile.write(reply.body)


def add_probe_routes(fake: HttpsFake) -> None:
    """Routes for testing an HTTP client itself:

    GET /__requests      the requests recorded so far, as JSON (this one is not recorded)
    DELETE /__requests   forgets them (not recorded either), so a test starts from none
    /status/<code>       answers with that status and the body "status <code>"
    /sleep/<ms>          waits that long, then answers "slept"
    /redirect/<n>        302 to /redirect/<n-1>; /redirect/0 answers "arrived"
    /redirect-to?location=<address>[&status=<code>]   that status (302 unless given) to that
                         address
    /bytes/<n>[?chunked=1]   n bytes of "x", with a Content-Length or in one chunk without one
    anything else        200 with the request as JSON: method, path, headers, body
    """
    fake.route("GET", "/__requests",
               lambda request: [r.to_dict() for r in fake.requests], record=False)

    def forget(request: RecordedRequest) -> Reply:
        fake.forget_requests()
        return Reply(204)

    fake.route("DELETE", "/__requests", forget, record=False)
    fake.route("*", re.compile(r"/status/(\d{3})"),
               lambda request: Reply.text(f"status {request.url_path[8:]}",
                                          int(request.url_path[8:])))

    def sleep(request: RecordedRequest) -> Reply:
        time.sleep(int(request.url_path[7:]) / 1000)
        return Reply.text("slept")

    fake.route("*", re.compile(r"/sleep/\d+"), sleep)

    def redirect(request: RecordedRequest) -> Reply:
        left = int(request.url_path[10:])
        if left == 0:
            return Reply.text("arrived")
        return Reply(302, b"", [("Location", f"/redirect/{left - 1}")])

    fake.route("*", re.compile(r"/redirect/\d+"), redirect)
    fake.route("*", "/redirect-to",
               lambda request: Reply(int(request.query.get("status", ["302"])[0]), b"",
                                     [("Location", request.query["location"][0])]))

    def data(request: RecordedRequest) -> Reply:
        size = int(request.url_path[7:])
        if request.query.get("chunked") != ["1"]:
            return Reply(200, b"x" * size)
        chunk = f"{size:x}\r\n".encode() + b"x" * size + b"\r\n0\r\n\r\n"
        return Reply(200, chunk, [("Transfer-Encoding", "chunked")])

    fake.route("GET", re.compile(r"/bytes/\d+"), data)
    fake.route("*", re.compile(r".*"), lambda request: Reply.json(request.to_dict()))


def _serve_until_input_closes(certificates: Optional[Certificates]) -> int:
    with HttpsFake(certificates) as fake:
        add_probe_routes(fake)
        print(f"port={fake.port} ca={fake.ca_file}", flush=True)
        sys.stdin.buffer.read()
    return 0


def _remake_certificates(folder: str) -> int:
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    make_certificates(folder)
    return 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["serve"] and len(arguments) <= 2:
        sys.exit(_serve_until_input_closes(certificates_in(arguments[1]) if arguments[1:] else None))
    if arguments[:1] == ["certificates"] and len(arguments) == 2:
        sys.exit(_remake_certificates(arguments[1]))
    print("usage: https_fake.py serve [certificate folder] | certificates <folder>", file=sys.stderr)
    sys.exit(2)
