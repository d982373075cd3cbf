"""Checks of the HTTPS fake itself, through the standard library's HTTPS client."""

import re
import ssl
import urllib.error
import urllib.request

import pytest

from https_fake import HttpsFake, Reply


@pytest.fixture
def fake():
    with HttpsFake() as started:
        yield started


def fetch(fake, path, method="GET", body=None, headers=None):
    context = ssl.create_default_context(cafile=fake.ca_file)
    request = urllib.request.Request(fake.base_url + path, data=body, method=method,
                                     headers=headers or {})
    try:
        with urllib.request.urlopen(request, context=context) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def test_records_method_path_headers_and_body(fake):
    fake.route("POST", "/v2/p/ocr/general-text", lambda request: Reply.json({"ok": True}))
    status, body = fetch(fake, "/v2/p/ocr/general-text?x=1", "POST", b'{"url":"u"}',
                         {"Content-Type": "application/json", "X-Project-Id": "p"})
    assert (status, body) == (200, b'{"ok": true}')
    [request] = fake.requests
    assert (request.method, request.path, request.url_path) == (
        "POST", "/v2/p/ocr/general-text?x=1", "/v2/p/ocr/general-text")
    assert request.query == {"x": ["1"]}
    assert request.header("x-project-id") == "p"
    assert request.json() == {"url": "u"}


def test_used_up_expectation_falls_through_to_later_routes(fake):
    fake.expect("GET", "/v1/x", lambda request: Reply.text("busy", 504))
    fake.route("GET", "/v1/x", lambda request: "ok")
    assert [fetch(fake, "/v1/x") for _ in range(3)] == [(504, b"busy"), (200, b"ok"), (200, b"ok")]
    assert fake.missing() == []


def test_missing_names_expectations_that_did_not_come(fake):
    fake.expect("POST", "/v1/a", lambda request: "a", times=2)
    fake.expect("GET", re.compile(r"/v1/b/\d+"), lambda request: "b")
    fetch(fake, "/v1/a", "POST", b"")
    assert fake.missing() == ["POST /v1/a (expected 2, got 1)", "GET /v1/b/\\d+ (expected 1, got 0)"]


@pytest.mark.parametrize("answer, expected", [
    ("text", (200, b"text")),
    (b"\x00bytes", (200, b"\x00bytes")),
    ({"a": [1]}, (200, b'{"a": [1]}')),
    ((403, "denied"), (403, b"denied")),
], ids=["str", "bytes", "json", "status-and-body"])
def test_handler_answers_of_every_form(fake, answer, expected):
    fake.route("*", "/x", lambda request: answer)
    assert fetch(fake, "/x") == expected


def test_unmatched_and_broken_handlers_show(fake):
    fake.route("GET", "/broken", lambda request: 1 / 0)
    assert fetch(fake, "/nowhere") == (404, b"no route for GET /nowhere")
    status, body = fetch(fake, "/broken")
    assert status == 500 and b"ZeroDivisionError" in body
    assert [r.path for r in fake.unmatched] == ["/nowhere"]
    assert len(fake.handler_errors) == 1
