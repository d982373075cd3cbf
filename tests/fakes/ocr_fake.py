"""A local stand-in for the cloud OCR service, built on HttpsFake.

It serves POST /v2/<project>/ocr/general-text and /v2/<project>/ocr/smart-document-recognizer
and checks every request's signature before answering: it rebuilds the canonical request from
what it received, signs it with the secret key it was given, and compares the result with the
Authorization header. A request whose signature does not match is answered 401 and listed in
`signature_failures`, so a test sees both the program's error and the reason.

    with OcrFake(access_key="AK", secret_key="SK") as ocr:
        ocr.expect_general_text("p1", {"result": {...}})
        run inkwell with -e ocr.host -p p1 --ak AK --sk SK and ocr.env()
        assert ocr.signature_failures == [] and ocr.missing() == []

The signature rules, as the service applies them:
- canonical request: method, canonical path, canonical query, canonical headers, the signed
  header names joined by ";", and the payload hash, joined by newlines;
- canonical path: the request path decoded, split at "/", each piece percent-encoded (every
  byte but A-Z a-z 0-9 - _ . ~ as %XX in upper case), joined by "/", with a final "/";
- canonical query: pairs split at "&" (empty pieces skipped) and at the first "=", decoded with
  "+" as a blank (undecodable pieces skipped), sorted by key then value, each side encoded as
  above, joined as key=value by "&";
- canonical headers: for each signed name, every value of that header (the Host header for
  "host"), sorted, as "name:value" with the value trimmed, one line each, and a final newline;
- payload hash: a non-empty X-Sdk-Content-Sha256 header as is, else the SHA-256 of the body;
- string to sign: "SDK-HMAC-SHA256", the X-Sdk-Date value, and the SHA-256 hex of the canonical
  request, joined by newlines; the signature is the HMAC-SHA256 hex of it under the secret key;
- Authorization: "SDK-HMAC-SHA256 Access=<ak>, SignedHeaders=<names>, Signature=<hex>".

Threading: as HttpsFake; the check runs on the connection's thread.
"""

from __future__ import annotations

import hashlib
import hmac
import re
import threading
from typing import Any, Callable, Optional

from https_fake import HttpsFake, RecordedRequest, Reply

ALGORITHM = "SDK-HMAC-SHA256"
_UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~")
_AUTHORIZATION = re.compile(
    r"SDK-HMAC-SHA256 Access=(?P<access>[^,]*), SignedHeaders=(?P<headers>[^,]*), "
    r"Signature=(?P<signature>[0-9a-f]{64})")


def encode(data: bytes) -> str:
    return "".join(chr(b) if b in _UNRESERVED else f"%{b:02X}" for b in data)


def decode(text: str, plus_is_blank: bool) -> bytes:
    """Percent-decoding that refuses a "%" without two hexadecimal digits after it."""
    raw = text.encode("latin-1")
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == ord("%"):
            pair = raw[i + 1:i + 3]
            if len(pair) != 2 or not all(chr(d) in "0123456789abcdefABCDEF" for d in pair):
                raise ValueError(f"bad escape at {i}")
            out.append(int(pair, 16))
            i += 3
            continue
        out.append(ord(" ") if plus_is_blank and c == ord("+") else c)
        i += 1
    return bytes(out)


def canonical_path(path: str) -> str:
    pieces = decode(path, plus_is_blank=False).split(b"/")
    joined = "/".join(encode(piece) for piece in pieces)
    return joined if joined.endswith("/") else joined + "/"


def canonical_query(query: str) -> str:
    pairs: list[tuple[bytes, bytes]] = []
    for piece in query.split("&"):
        if not piece:
            continue
        key, _, value = piece.partition("=")
        try:
            pairs.append((decode(key, True), decode(value, True)))
        except ValueError:
            continue
    return "&".join(f"{encode(k)}={encode(v)}" for k, v in sorted(pairs))


def canonical_headers(request: RecordedRequest, names: list[str]) -> str:
    lines = []
    for name in names:
        values = request.header_values("Host") if name == "host" else request.header_values(name)
        lines.extend(f"{name}:{value.strip()}" for value in sorted(values))
    return "\n".join(lines) + "\n"


def canonical_request(request: RecordedRequest, names: list[str]) -> str:
    path, _, query = request.path.partition("?")
    payload_hash = request.header("X-Sdk-Content-Sha256") or hashlib.sha256(request.body).hexdigest()
    return "\n".join([request.method, canonical_path(path), canonical_query(query),
                      canonical_headers(request, names), ";".join(names), payload_hash])


def expected_signature(request: RecordedRequest, names: list[str], secret_key: str) -> str:
    canonical = canonical_request(request, names)
    to_sign = "\n".join([ALGORITHM, request.header("X-Sdk-Date") or "",
                         hashlib.sha256(canonical.encode("latin-1")).hexdigest()])
    return hmac.new(secret_key.encode(), to_sign.encode("latin-1"), hashlib.sha256).hexdigest()


def signature_fault(request: RecordedRequest, access_key: str, secret_key: str) -> Optional[str]:
    """Why the request's signature is not valid, or None when it is."""
    authorization = request.header("Authorization")
    if authorization is None:
        return "no Authorization header"
    match = _AUTHORIZATION.fullmatch(authorization)
    if match is None:
        return f"malformed Authorization header: {authorization!r}"
    if match["access"] != access_key:
        return f"access key {match['access']!r}, expected {access_key!r}"
    names = match["headers"].split(";")
    if names != sorted(set(names)) or any(name != name.lower() for name in names):
        return f"signed headers not lower-case, unique and sorted: {names}"
    absent = [name for name in names if name != "host" and not request.header_values(name)]
    if absent:
        return f"signed headers missing from the request: {absent}"
    expected = expected_signature(request, names, secret_key)
    if not hmac.compare_digest(expected, match["signature"]):
        return (f"signature {match['signature']}, expected {expected} for the canonical request "
                f"{canonical_request(request, names)!r}")
    return None


Answer = Any  # whatever an HttpsFake handler may give: Reply, dict, str, (status, body)...


class OcrFake(HttpsFake):
    def __init__(self, access_key: str, secret_key: str):
        super().__init__()
        self.access_key = access_key
        self.secret_key = secret_key
        self._failures: list[str] = []
        self._failures_lock = threading.Lock()

    @property
    def signature_failures(self) -> list[str]:
        with self._failures_lock:
            return list(self._failures)

    def _checked(self, answer: Callable[[RecordedRequest], Answer]) -> Callable[[RecordedRequest], Answer]:
        def handler(request: RecordedRequest) -> Answer:
            fault = signature_fault(request, self.access_key, self.secret_key)
            if fault is not None:
                with self._failures_lock:
                    self._failures.append(fault)
                return Reply.json({"error_code": "APIGW.0301", "error_msg": fault}, 401)
            return answer(request)
        return handler

    def expect_operation(self, raw_project: str, operation: str, answer: Answer) -> None:
        """Answers one signed POST to /v2/<raw_project>/ocr/<operation>; `raw_project` is the
        path segment as sent. `answer` is a handler's result or a handler taking the request."""
        handler = answer if callable(answer) else (lambda request: answer)
        self.expect("POST", f"/v2/{raw_project}/ocr/{operation}", self._checked(handler))

    def serve_operation(self, raw_project: str, operation: str, answer: Answer) -> None:
        """Like expect_operation, for any number of requests."""
        handler = answer if callable(answer) else (lambda request: answer)
        self.route("POST", f"/v2/{raw_project}/ocr/{operation}", self._checked(handler))

    def expect_general_text(self, raw_project: str, answer: Answer) -> None:
        self.expect_operation(raw_project, "general-text", answer)

    def expect_smart_doc(self, raw_project: str, answer: Answer) -> None:
        self.expect_operation(raw_project, "smart-document-recognizer", answer)
