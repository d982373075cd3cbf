"""End-to-end tests of `confab tshoot feedback` against the fake meeting service: the body each
set of arguments sends, the character limits that refuse before sending, and the envelope."""

from __future__ import annotations

import pytest

from confab_e2e import OPEN_ID, Sent, error_line


def body(**given: str) -> dict:
    fields = {"category": "", "intent": "", "actions_tried": "", "result": "", "tool_name": "",
              "error_code": ""}
    fields.update(given)
    return {"operator_id": OPEN_ID, "operator_id_type": "2", "from_source": "CLI", **fields}


SENT = [
    ("required-only", ["--category", "tool_error", "--intent", "list meetings"],
     body(category="tool_error", intent="list meetings")),
    ("every-flag", ["--category", "suggestion", "--intent", "i", "--actions-tried", "a",
                    "--result", "r", "--tool-name", "meeting list", "--error-code", "2008"],
     body(category="suggestion", intent="i", actions_tried="a", result="r",
          tool_name="meeting list", error_code="2008")),
    ("unlisted-category-sent-unchanged", ["--category", "other", "--intent", "<&>"],
     body(category="other", intent="<&>")),
    ("limits-count-characters", ["--category", "c", "--intent", "会" * 200,
                                 "--actions-tried", "é" * 500, "--result", "x" * 500],
     body(category="c", intent="会" * 200, actions_tried="é" * 500, result="x" * 500)),
]


@pytest.mark.parametrize("args, sent_body", [c[1:] for c in SENT], ids=[c[0] for c in SENT])
def test_request(confab, meetings, args, sent_body):
    meetings.expect("POST", "/v1/api/feedback", {"ok": True}, trace="trace-7")
    result = confab("tshoot", "feedback", *args)
    assert (result.status, result.stdout, result.stderr) == (
        0, '{"trace_id":"trace-7","message":"success","data":{"ok":true}}\n', "")
    [request] = meetings.requests
    Sent("POST", "/v1/api/feedback", body=sent_body, api="tshoot_feedback").check(request)


REFUSED = [
    ("no-category", ["--intent", "i"], 'required flag(s) "category" not set'),
    ("no-intent", ["--category", "c"], 'required flag(s) "intent" not set'),
    ("intent-over-200", ["--category", "c", "--intent", "会" * 201],
     "flag:--intent, character limit exceeded, limit: 200, actual: 201"),
    ("actions-tried-before-result", ["--category", "c", "--intent", "i",
                                     "--actions-tried", "a" * 501, "--result", "r" * 600],
     "flag:--actions-tried, character limit exceeded, limit: 500, actual: 501"),
    ("result-over-500", ["--category", "c", "--intent", "i", "--result", "r" * 501],
     "flag:--result, character limit exceeded, limit: 500, actual: 501"),
]


@pytest.mark.parametrize("args, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("tshoot", "feedback", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []


def test_needs_a_session(signed_out, meetings):
    result = signed_out.run("tshoot", "feedback", "--category", "c", "--intent", "i",
                            env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (
        1, "", error_line("user config is empty, please use 'confab auth login'"))
