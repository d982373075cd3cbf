"""What inkwell sends: one signed POST per run, its path, headers and JSON body, for every flag
of both commands."""

from __future__ import annotations

import base64
import json
import re
from datetime import datetime, timedelta, timezone

import pytest

from inkwell_e2e import ACCESS_KEY, PROJECT, credentials, run_inkwell

URL = "https://img.example/scan.png"
GENERAL_ANSWER = {"result": {"direction": 0, "words_block_count": 0, "words_block_list": []}}
SMART_ANSWER = {"result": []}

GENERAL_FLAGS = [
    (["--detect-direction"], {"detect_direction": True}),
    (["--quick-mode"], {"quick_mode": True}),
    (["--character-mode"], {"character_mode": True}),
    (["--language", "zh"], {"language": "zh"}),
    (["--single-orientation"], {"single_orientation_mode": True}),
    (["--pdf-page", "3"], {"pdf_page_number": 3}),
    (["--pdf-page", "0"], {}),
    (["--markdown"], {"return_markdown_result": True}),
    (["--language="], {}),
    (["--detect-direction", "--quick-mode", "--character-mode", "--language", "en",
      "--single-orientation", "--pdf-page=12", "--markdown"],
     {"detect_direction": True, "quick_mode": True, "character_mode": True, "language": "en",
      "single_orientation_mode": True, "pdf_page_number": 12, "return_markdown_result": True}),
]

SMART_FLAGS = [
    (["--language", "en"], {"language": "en"}),
    (["--kv"], {"kv": True}),
    (["--table"], {"table": True}),
    (["--layout"], {"layout": True}),
    (["--return-excel"], {"return_excel": True}),
    (["--form"], {"form": True}),
    (["--formula"], {"formula": True}),
    (["--image-layout"], {"image_layout": True}),
    (["--kv-map", '{"姓名":"name","<a>":"&"}'], {"kv_map": '{"姓名":"name","<a>":"&"}'}),
    (["--kv-map", "not json at all"], {"kv_map": "not json at all"}),
    (["--erase-seal"], {"erase_seal": True}),
    (["--single-orientation"], {"single_orientation_mode": True}),
    (["--pdf-page", "3"], {"pdf_page_number": 3}),
    (["--pdf-page", "0"], {}),
    (["--character-mode"], {"character_mode": True}),
    (["--table", "--return-excel"], {"table": True, "return_excel": True}),
]

ORDER_GENERAL = ["image", "url", "detect_direction", "quick_mode", "character_mode", "language",
                 "single_orientation_mode", "pdf_page_number", "return_markdown_result"]
ORDER_SMART = ["data", "url", "single_orientation_mode", "language", "kv", "table", "layout",
               "return_excel", "form", "formula", "image_layout", "kv_map", "erase_seal",
               "pdf_page_number", "character_mode"]


COMMANDS = {
    "general-text": ("general-text", GENERAL_ANSWER, ORDER_GENERAL, "--url"),
    "smart-doc": ("smart-document-recognizer", SMART_ANSWER, ORDER_SMART, "-u"),
}
FLAG_CASES = ([("general-text", flags, members) for flags, members in GENERAL_FLAGS] +
              [("smart-doc", flags, members) for flags, members in SMART_FLAGS])


@pytest.mark.parametrize("command,flags,members", FLAG_CASES,
                         ids=[f"{command} {' '.join(flags)}" for command, flags, _ in FLAG_CASES])
def test_flag_fills_its_member_in_declared_order(ocr, command, flags, members):
    operation, answer, order, url_flag = COMMANDS[command]
    ocr.expect_operation(PROJECT, operation, answer)
    done = run_inkwell(command, *credentials(ocr), url_flag, URL, *flags, env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    body = ocr.requests[0].body
    assert json.loads(body) == {"url": URL, **members}
    keys = [key for key, _ in json.loads(body, object_pairs_hook=list)]
    assert keys == [key for key in order if key in keys]


def test_request_body_escapes_html_characters(ocr):
    ocr.expect_smart_doc(PROJECT, SMART_ANSWER)
    done = run_inkwell("smart-doc", *credentials(ocr), "-u", "https://h/a?x=<1>&y=2",
                       "--kv-map", '{"<k>":"&"}', env=ocr.env())
    assert done.status == 0, done.stderr
    assert ocr.requests[0].body == (
        b'{"url":"https://h/a?x=\\u003c1\\u003e\\u0026y=2",'
        b'"kv_map":"{\\"\\u003ck\\u003e\\":\\"\\u0026\\"}"}')


@pytest.mark.parametrize("command,operation,member", [
    ("general-text", "general-text", "image"),
    ("smart-doc", "smart-document-recognizer", "data"),
], ids=["general-text", "smart-doc"])
@pytest.mark.parametrize("spelling", ["-i", "--image"])
def test_image_file_is_sent_as_base64(ocr, tmp_path, command, operation, member, spelling):
    content = bytes(range(256)) * 40 + b"\xff\xfe"
    image = tmp_path / "scan.pdf"
    image.write_bytes(content)
    ocr.expect_operation(PROJECT, operation, GENERAL_ANSWER if member == "image" else SMART_ANSWER)
    done = run_inkwell(command, *credentials(ocr), spelling, str(image), env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert json.loads(ocr.requests[0].body) == {member: base64.b64encode(content).decode()}


def test_request_line_and_headers(ocr):
    ocr.expect_general_text(PROJECT, GENERAL_ANSWER)
    before = datetime.now(timezone.utc).replace(microsecond=0)
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    after = datetime.now(timezone.utc)
    assert done.status == 0, done.stderr
    request = ocr.requests[0]
    assert (request.method, request.path) == ("POST", f"/v2/{PROJECT}/ocr/general-text")
    assert request.header("Content-Type") == "application/json; charset=utf-8"
    assert request.header("X-Project-Id") == PROJECT
    assert request.header("X-Security-Token") is None
    assert request.header("Expect") is None
    signed_at = datetime.strptime(request.header("X-Sdk-Date"), "%Y%m%dT%H%M%SZ").replace(
        tzinfo=timezone.utc)
    assert before - timedelta(seconds=1) <= signed_at <= after
    assert re.fullmatch(
        f"SDK-HMAC-SHA256 Access={ACCESS_KEY}, SignedHeaders=content-type;x-project-id;x-sdk-date, "
        "Signature=[0-9a-f]{64}", request.header("Authorization"))


def test_security_token_is_sent_and_signed(ocr):
    ocr.expect_smart_doc(PROJECT, SMART_ANSWER)
    done = run_inkwell("smart-doc", *credentials(ocr), "--security-token", "sts-tok/with+chars=",
                       "-u", URL, env=ocr.env())
    assert done.status == 0, done.stderr
    request = ocr.requests[0]
    assert request.header("X-Security-Token") == "sts-tok/with+chars="
    assert ("SignedHeaders=content-type;x-project-id;x-sdk-date;x-security-token,"
            in request.header("Authorization"))


@pytest.mark.parametrize("project,segment", [
    ("a/b", "a%2Fb"),
    ("p?q=1#frag", "p%3Fq%3D1%23frag"),
    ("100%", "100%25"),
    ("proj 中", "proj%20%E4%B8%AD"),
], ids=["slash", "query-and-fragment", "percent", "blank-and-non-ascii"])
def test_project_id_is_one_escaped_path_segment(ocr, project, segment):
    ocr.expect_general_text(segment, GENERAL_ANSWER)
    done = run_inkwell("general-text", *credentials(ocr, project), "-u", URL, env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert ocr.requests[0].url_path == f"/v2/{segment}/ocr/general-text"
    assert ocr.requests[0].header("X-Project-Id").encode("latin-1") == project.encode()


def test_positional_arguments_are_ignored(ocr):
    ocr.expect_general_text(PROJECT, GENERAL_ANSWER)
    done = run_inkwell("general-text", "extra", *credentials(ocr), "-u", URL, "more", env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert len(ocr.requests) == 1
