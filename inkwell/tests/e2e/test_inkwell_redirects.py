"""Where inkwell's request goes when the service answers with a redirect: on to the same origin
with its signed headers and body, and to no other host, port or scheme at all (the redirect
is then the answer, and fails as any status but 200 does)."""

from __future__ import annotations

import json
import re

import pytest

from inkwell_e2e import PROJECT, assert_answer_failed, credentials, run_inkwell
from https_fake import HttpsFake, Reply

URL = "https://img.example/scan.png"
GENERAL_ANSWER = {"result": {"direction": 0, "words_block_count": 0, "words_block_list": []}}
OPERATION_PATH = f"/v2/{PROJECT}/ocr/general-text"


def signed_names(authorization: str) -> list[str]:
    """The signed header names the Authorization header lists."""
    return re.search(r"SignedHeaders=([^,]*),", authorization)[1].split(";")


# Each case: the Location to send and the listener it leads to (given the service's listener
# and a second one), and whether that is the service's own origin.
LOCATIONS = [
    ("other port", lambda first, second: (f"{second.base_url}/landing", second), False),
    ("other host", lambda first, second: (f"https://localhost:{first.port}/landing", first), False),
    ("same origin", lambda first, second: ("/landing", first), True),
    ("same origin, whole address", lambda first, second: (f"{first.base_url}/landing", first),
     True),
]
SIGNED = ["content-type", "x-project-id", "x-sdk-date", "x-security-token"]


@pytest.mark.parametrize("status", [307, 308])
@pytest.mark.parametrize("where,target,same_origin", LOCATIONS,
                         ids=[case[0] for case in LOCATIONS])
def test_request_stays_with_the_services_origin(ocr, status, where, target, same_origin):
    with HttpsFake() as second:
        location, landing = target(ocr, second)
        ocr.expect_general_text(PROJECT, Reply(status, b"", [("Location", location)]))
        if same_origin:
            landing.expect("POST", "/landing", lambda request: GENERAL_ANSWER)
        done = run_inkwell("general-text", *credentials(ocr), "--security-token", "sts-token",
                           "-u", URL, env=ocr.env())
        landed = [r for r in landing.requests if r.url_path == "/landing"]
        assert landing.missing() == []

    if not same_origin:
        assert_answer_failed(done, f"API error (status {status}): ", "general-text")
        assert landed == []
        return
    assert (done.status, done.stderr) == (0, "")
    [arrived] = landed
    signed = ocr.requests[0]
    assert signed_names(signed.header("Authorization")) == SIGNED
    carried = {name: arrived.header_values(name) for name in [*SIGNED, "Authorization"]}
    assert carried == {name: signed.header_values(name) for name in carried}
    assert json.loads(arrived.body) == {"url": URL}
