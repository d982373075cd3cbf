"""A hostile HTTPS service for tests, on 127.0.0.1 over real TLS: it reads each request whole,
records it, and answers with bytes written by hand, cut or stalled where a well-behaved server
never would, then ends the connection the way the case says.

    from hostile_fake import HostileFake

    with HostileFake("status-line-only") as fake:       # every request gets this answer
        run_program(env={**os.environ, **fake.env()}, host=fake.host)   # also fake.port
        fake.requests                                    # RecordedRequest, as HttpsFake's

The answers (`CASES`), by name:

    status-line-only     "HTTP/1.1 200 OK" and its line end, then a TCP close
    headers-unfinished   a status line and one header, the blank line never sent, then
                         close_notify and close
    short-length         Content-Length 10 and 3 bytes of body, then close_notify and close
    short-chunked        one chunk and no last chunk, then close_notify and close
    unframed-cut         no length and no chunking, a body, then a TCP close without
                         close_notify: the end of the body cannot be told from a cut
    unframed-whole       the same answer ended by close_notify: the body is whole
    stall-in-body        Content-Length 10 and 3 bytes, then nothing more until the fake stops
    silent               no answer at all, the connection held open until the fake stops
    trickle              Content-Length 16 and the header block, then one byte of body every
                         0.25 s (TRICKLE_BODY), then close_notify and close: 4 s in all, but
                         never still for long
    late-whole           nothing for 1.5 s, then the unframed-whole answer
    trickle-head         the status line and the header block (Content-Length 7) one byte
                         every 0.25 s, then the body at once, then close_notify and close
    slow-reader          the request's body read 64 KiB every 0.1 s (the fake's receive
                         buffer is kept small, so the sender waits on it), then the
                         trickle-head answer sent at once

A TCP close here never sends close_notify (the TLS layer is dropped, not shut down); the cases
that send one say so. `HostileFake.silent_listener()` gives a listening socket that never
accepts, so a client's TLS handshake never completes.

Run as a program (`python3 hostile_fake.py serve`), it answers a request for "/<case>" with
that case (any other path gets "silent"), prints one line "port=<port> ca=<ca file>" and stops
when its standard input closes.

Threading: each connection is served on its own thread; every method may be called from any
thread. Stopping releases the held connections at once.
"""

from __future__ import annotations

import dataclasses
import socket
import ssl
import sys
import threading
from typing import Any, Callable, Optional

from https_fake import Certificates, RecordedRequest, shared_certificates


@dataclasses.dataclass(frozen=True)
class Case:
    answer: bytes
    # "notify": close_notify, then close; "cut": TCP close without close_notify; "hold": no
    # more bytes until the fake stops.
    ending: str
    # After `answer` and before the ending: pairs of a wait in seconds and the bytes sent after it.
    paced: tuple[tuple[float, bytes], ...] = ()
    # A wait in seconds before each read of at most this many bytes of the request's body; none:
    # the body is read as fast as it comes.
    body_pace: Optional[tuple[float, int]] = None


def _byte_by_byte(data: bytes, wait: float) -> tuple[tuple[float, bytes], ...]:
    return tuple((wait, data[i:i + 1]) for i in range(len(data)))


TRICKLE_BODY = b"0123456789abcdef"
UNFRAMED_WHOLE = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}"
LENGTH_HEAD = b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n"
# Small enough that a client sending megabytes soon waits for the fake to read.
RECEIVE_BUFFER_BYTES = 64 << 10


CASES = {
    "status-line-only": Case(b"HTTP/1.1 200 OK\r\n", "cut"),
    "headers-unfinished": Case(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n",
                               "notify"),
    "short-length": Case(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"", "notify"),
    "short-chunked": Case(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"4\r\n{\"a\"\r\n", "notify"),
    "unframed-cut": Case(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}",
                         "cut"),
    "unframed-whole": Case(UNFRAMED_WHOLE, "notify"),
    "stall-in-body": Case(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{\"a\"", "hold"),
    "silent": Case(b"", "hold"),
    "trickle": Case(b"HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n", "notify",
                    tuple((0.25, TRICKLE_BODY[i:i + 1]) for i in range(len(TRICKLE_BODY)))),
    "late-whole": Case(b"", "notify", ((1.5, UNFRAMED_WHOLE),)),
    "trickle-head": Case(b"", "notify", _byte_by_byte(LENGTH_HEAD, 0.25) + ((0, b'{"a":1}'),)),
    "slow-reader": Case(LENGTH_HEAD + b'{"a":1}', "notify", body_pace=(0.1, 64 << 10)),
}


def _read_request(connection: ssl.SSLSocket, case_of: Callable[[str], Case],
                  stopping: threading.Event) -> Optional[tuple[RecordedRequest, Case]]:
    """One request read whole by its Content-Length, at the pace of the case its target names,
    and that case; None when the client went away or the fake stopped first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, target = lines[0].split(" ")[:2]
    headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]
               if ":" in line]
    case = case_of(target)
    wait, most = case.body_pace or (0, 65536)
    length = next((int(value) for name, value in headers if name.lower() == "content-length"), 0)
    while len(body) < length:
        if stopping.wait(wait):
            return None
        read = b""
        while len(read) < most and len(body) + len(read) < length:
            chunk = connection.recv(most - len(read))
            if not chunk:
                return None
            read += chunk
        body += read
    return RecordedRequest(method, target, headers, body[:length]), case


class HostileFake:
    def __init__(self, case: Optional[str] = None,
                 certificates: Optional[Certificates] = None) -> None:
        """With `case`, every request gets that answer; without, the request's path names it."""
        if case is not None and case not in CASES:
            raise ValueError(f"no case {case!r}")
        self._case = case
        self._certificates = certificates or shared_certificates()
        self.ca_file = self._certificates.ca_file
        # Where it listens, once started.
        self.port = 0
        self.host = ""
        self._lock = threading.Lock()
        self._requests: list[RecordedRequest] = []
        self._stopping = threading.Event()
        self._listener: Optional[socket.socket] = None
        self._connections: list[socket.socket] = []

    def start(self) -> "HostileFake":
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(self._certificates.cert_file, self._certificates.key_file)
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Set before listening, so that every connection takes it from its first segment.
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER_BYTES)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen()
        self.port = self._listener.getsockname()[1]
        self.host = f"127.0.0.1:{self.port}"
        threading.Thread(target=self._accept, name="hostile-fake", daemon=True).start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        if self._listener is not None:
            self._listener.close()
            self._listener = None
        with self._lock:
            for connection in self._connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def __enter__(self) -> "HostileFake":
        return self.start()

    def __exit__(self, *exception: Any) -> None:
        self.stop()

    def env(self) -> dict[str, str]:
        """Environment entries that make a client trust this fake."""
        return {"SSL_CERT_FILE": self.ca_file}

    @property
    def requests(self) -> list[RecordedRequest]:
        with self._lock:
            return list(self._requests)

    @staticmethod
    def silent_listener() -> socket.socket:
        """A socket on 127.0.0.1 that listens and never accepts: connecting works, TLS never
        starts. The caller closes it."""
        return socket.create_server(("127.0.0.1", 0))

    def _case_of(self, target: str) -> Case:
        name = self._case or target.split("?", 1)[0].lstrip("/")
        return CASES.get(name, CASES["silent"])

    def _accept(self) -> None:
        listener = self._listener
        while not self._stopping.is_set():
            try:
                raw, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(raw,), daemon=True).start()

    def _serve(self, raw: socket.socket) -> None:
        raw.settimeout(30)
        connection: socket.socket = raw
        try:
            # The TLS socket takes the descriptor over; stop() reaches it through the list.
            connection = self._tls.wrap_socket(raw, server_side=True)
            with self._lock:
                self._connections.append(connection)
            read = _read_request(connection, self._case_of, self._stopping)
            if read is None:
                return
            request, case = read
            with self._lock:
                self._requests.append(request)
            connection.sendall(case.answer)
            for wait, data in case.paced:
                if self._stopping.wait(wait):
                    return
                connection.sendall(data)
            if case.ending == "notify":
                connection.unwrap()
            elif case.ending == "hold":
                self._stopping.wait()
        except (ssl.SSLError, OSError, ValueError):
            pass
        finally:
            # Closing drops the TLS layer without close_notify.
            connection.close()


def _serve_until_input_closes() -> int:
    with HostileFake() as fake:
        print(f"port={fake.port} ca={fake.ca_file}", flush=True)
        sys.stdin.buffer.read()
    return 0


if __name__ == "__main__":
    if sys.argv[1:] != ["serve"]:
        print("usage: hostile_fake.py serve", file=sys.stderr)
        sys.exit(2)
    sys.exit(_serve_until_input_closes())
