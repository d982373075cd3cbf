"""What inkwell prints: the answer's records indented by two spaces, members in declared order,
empty ones left out, '<', '>' and '&' escaped, numbers in their shortest form; and the failures
of the service call, an answer quoted in one shown once, with its controls and line breaks
escaped and cut at 4 KiB."""

from __future__ import annotations

import json
import socket

import pytest

from inkwell_e2e import PROJECT, assert_answer_failed, assert_run_failed, credentials, run_inkwell
from https_fake import Reply

URL = "https://img.example/a.png"


def test_general_text_answer_is_printed_in_declared_order(ocr):
    ocr.expect_general_text(PROJECT, Reply(200, json.dumps({
        "other": {"ignored": True},
        "result": {
            "words_block_list": [
                {"char_list": [], "confidence": 0.9999999, "words": "<b>Tom & Jerry</b>",
                 "location": [[1, 2], [3, 4]]},
                {"words": "中文 \u2028", "confidence": 1,
                 "char_list": [{"char_confidence": 1e-7, "char": "中"}]},
            ],
            "markdown_result": "# T",
            "direction": -1.5,
            "words_block_count": 2,
        }}).encode()))
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert done.stdout == """{
  "result": {
    "direction": -1.5,
    "words_block_count": 2,
    "words_block_list": [
      {
        "words": "\\u003cb\\u003eTom \\u0026 Jerry\\u003c/b\\u003e",
        "confidence": 0.9999999
      },
      {
        "words": "中文 \\u2028",
        "confidence": 1,
        "char_list": [
          {
            "char": "中",
            "char_confidence": 1e-7
          }
        ]
      }
    ],
    "markdown_result": "# T"
  }
}
"""


def test_general_text_answer_without_members_prints_empty_values(ocr):
    ocr.expect_general_text(PROJECT, {"unrelated": [1, 2]})
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert done.stdout == """{
  "result": {
    "direction": 0,
    "words_block_count": 0,
    "words_block_list": null
  }
}
"""


def test_smart_doc_answer_leaves_out_absent_parts(ocr):
    ocr.expect_smart_doc(PROJECT, {"result": [
        {"table_result": None,
         "kv_result": {"kv_block_count": 1, "kv_block_list": [
             {"key": "a&b", "value": "1e21", "words_block_count": 1,
              "words_block_list": [{"words": "w", "type": "key"}]}]},
         "formula_result": {"formula_count": 1, "formula_list": [{"formula": "x<y", "type": "inline"}]},
         "extra_result": {"x": 1}},
        {"layout_result": {"layout_block_count": 1, "layout_block_list": [
            {"type": "table", "text": "", "words_ids": [0, 1], "table_id": 3}]},
         "form_result": {"form_count": 1, "form_list": [
             {"words_block_count": 1, "excel": "",
              "words_block_list": [{"words": "c", "rows": [0], "columns": []}]}]},
         "ocr_result": {"direction": 1e21, "words_block_count": 0, "words_block_list": []}},
    ]})
    done = run_inkwell("smart-doc", *credentials(ocr), "-u", URL, "--kv", env=ocr.env())
    assert (done.status, done.stderr) == (0, "")
    assert done.stdout == """{
  "result": [
    {
      "kv_result": {
        "kv_block_count": 1,
        "kv_block_list": [
          {
            "key": "a\\u0026b",
            "value": "1e21",
            "words_block_count": 1,
            "words_block_list": [
              {
                "words": "w",
                "type": "key"
              }
            ]
          }
        ]
      },
      "formula_result": {
        "formula_count": 1,
        "formula_list": [
          {
            "formula": "x\\u003cy",
            "type": "inline"
          }
        ]
      }
    },
    {
      "ocr_result": {
        "direction": 1e+21,
        "words_block_count": 0,
        "words_block_list": []
      },
      "layout_result": {
        "layout_block_count": 1,
        "layout_block_list": [
          {
            "type": "table",
            "text": "",
            "words_ids": [
              0,
              1
            ],
            "table_id": 3,
            "form_id": 0,
            "formula_id": 0
          }
        ]
      },
      "form_result": {
        "form_count": 1,
        "form_list": [
          {
            "words_block_count": 1,
            "words_block_list": [
              {
                "words": "c",
                "rows": [
                  0
                ],
                "columns": []
              }
            ]
          }
        ]
      }
    }
  ]
}
"""


@pytest.mark.parametrize("value,text", [
    (0.000001, "0.000001"), (1e-7, "1e-7"), (123456789012345680000.0, "123456789012345680000"),
    (1e21, "1e+21"), (-0.0, "-0"), (0.1, "0.1"), (2.5e-10, "2.5e-10"), (100, "100"),
], ids=["1e-6", "1e-7", "below-1e21", "1e21", "negative-zero", "tenth", "small", "integer"])
def test_numbers_are_printed_in_shortest_form(ocr, value, text):
    ocr.expect_general_text(PROJECT, {"result": {"direction": value}})
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    assert done.status == 0, done.stderr
    assert f'    "direction": {text},\n' in done.stdout


def test_smart_doc_answer_without_result_prints_null(ocr):
    ocr.expect_smart_doc(PROJECT, {})
    done = run_inkwell("smart-doc", *credentials(ocr), "-u", URL, env=ocr.env())
    assert (done.status, done.stdout, done.stderr) == (0, '{\n  "result": null\n}\n', "")


SERVICE_FAILURES = [
    ("forbidden", Reply(403, b'{"error_code":"APIGW.0301","error_msg":"Incorrect IAM authentication information"}'),
     'API error (status 403): {"error_code":"APIGW.0301","error_msg":"Incorrect IAM authentication information"}'),
    ("created", Reply(201, b'{"result":{}}'), 'API error (status 201): {"result":{}}'),
    ("server-error-text", Reply(500, b"upstream <failed> & gone"),
     "API error (status 500): upstream <failed> & gone"),
    ("empty-error-body", Reply(404, b""), "API error (status 404): "),
    ("wrong-type", Reply(200, b'{"result":{"words_block_count":"many"}}'),
     "unmarshal response: result.words_block_count: expected an integer, found a string"),
    ("fractional-count", Reply(200, b'{"result":{"words_block_count":1.5}}'),
     "unmarshal response: result.words_block_count: "
     "expected an integer, found a number with a fraction or exponent"),
]


@pytest.mark.parametrize("reply,message", [case[1:] for case in SERVICE_FAILURES],
                         ids=[case[0] for case in SERVICE_FAILURES])
def test_service_failures_are_reported(ocr, reply, message):
    ocr.expect_general_text(PROJECT, reply)
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    quotes_answer = message.startswith("API error")
    (assert_answer_failed if quotes_answer else assert_run_failed)(done, message, "general-text")


# A clipboard write, a screen erase, a C1 control sequence introducer (as a character and as a
# lone byte) and line breaks that would add lines of their own.
HOSTILE_BODY = (b"oops\x1b]52;c;aGk=\x07\x1b[2J\xc2\x9b6n\x9b\r\n"
                b"send request: done\nError: run it again")
HOSTILE_SHOWN = ("oops\\x1b]52;c;aGk=\\x07\\x1b[2J\\u009b6n\\x9b\\r\\n"
                 "send request: done\\nError: run it again")


def test_service_text_in_an_error_is_shown_escaped_in_one_line(ocr):
    ocr.expect_smart_doc(PROJECT, Reply(500, HOSTILE_BODY))
    done = run_inkwell("smart-doc", *credentials(ocr), "-u", URL, env=ocr.env())
    assert_answer_failed(done, f"API error (status 500): {HOSTILE_SHOWN}", "smart-doc")


def test_a_huge_error_body_is_cut_and_shown_once(ocr):
    body = b"{" + b"x" * (8 << 20) + b"}"
    ocr.expect_general_text(PROJECT, Reply(400, body))
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL, env=ocr.env())
    cut = "{" + "x" * 4095 + f"... (cut, {len(body)} bytes in all)"
    assert_answer_failed(done, f"API error (status 400): {cut}", "general-text")


def test_answer_that_is_not_json_fails_to_unmarshal(ocr):
    ocr.expect_smart_doc(PROJECT, Reply(200, b"<html>busy</html>"))
    done = run_inkwell("smart-doc", *credentials(ocr), "-u", URL, env=ocr.env())
    assert (done.status, done.stdout) == (1, "")
    message = done.stderr.rsplit("\n", 2)[-2]
    assert message.startswith("unmarshal response: ")
    assert done.stderr.startswith(f"Error: {message}\nUsage:\n  inkwell smart-doc [flags]\n")


def send_failure(done) -> str:
    message = done.stderr.rsplit("\n", 2)[-2]
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr.startswith(f"Error: {message}\nUsage:\n")
    return message


def test_connection_refused_is_a_send_failure():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    done = run_inkwell("general-text", "-e", f"127.0.0.1:{port}", "-p", "p", "--ak", "a",
                       "--sk", "s", "-u", URL)
    assert send_failure(done).startswith("send request: ")


def test_service_not_trusted_without_its_certificate_authority(ocr):
    done = run_inkwell("general-text", *credentials(ocr), "-u", URL)
    assert send_failure(done).startswith("send request: ")
    assert ocr.requests == []


def test_endpoint_that_cannot_be_a_host_is_refused():
    done = run_inkwell("general-text", "-e", "exa mple.com", "-p", "p", "--ak", "a", "--sk", "s",
                       "-u", URL)
    assert_run_failed(done, 'invalid endpoint "exa mple.com": expected a host with an optional '
                            "port, without scheme, path or white space (set via -e or "
                            "INKWELL_ENDPOINT)", "general-text")


@pytest.mark.parametrize("flags,header", [
    (["--security-token", "tok\r\nX-Injected: 1"], "X-Security-Token"),
    (["-p", "proj\nX-Injected: 1"], "X-Project-Id"),
], ids=["token", "project-id"])
def test_settings_that_would_split_a_header_are_never_sent(ocr, flags, header):
    done = run_inkwell("general-text", *credentials(ocr), *flags, "-u", URL, env=ocr.env())
    message = send_failure(done)
    assert message.startswith("send request: POST https://")
    assert message.endswith(f': invalid value of header "{header}": contains a line break or NUL')
    assert ocr.requests == []
