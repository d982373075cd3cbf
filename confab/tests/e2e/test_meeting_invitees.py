"""End-to-end tests of the invitee commands of `confab meeting`: invitees-list, invitees-add,
invitees-remove and invitees-replace."""

from __future__ import annotations

import pytest

from confab_e2e import Sent, error_line

LISTED = "/v1/meetings/m1/invitees"
MODIFIED = "/v1/meetings/m1/modify-invitees"
DEPRECATED_POS = "Flag --pos has been deprecated, use --page-token instead\n"
MANY = ",".join(f"u{i}" for i in range(101))


def modified(key, ids, api):
    body = {"operator_id": "open_1", "operator_id_type": 2, "instanceid": 1,
            key: [{"userid": i} for i in ids]}
    return Sent("PUT", MODIFIED, body=body, api=api)


def replaced(ids):
    body = {"meeting_id": "m1", "userid": "open_1", "instanceid": 1,
            "invitees": [{"userid": i} for i in ids]}
    return Sent("PUT", LISTED, body=body, api="meeting_invite_replace")


def listed(query):
    return Sent("GET", LISTED, query, api="meeting_invite_list")


SENT = [
    ("list-defaults", ["invitees-list"],
     listed("instanceid=1&page_size=30&page_token=&page_type=1&userid=open_1"), ""),
    ("list-position", ["invitees-list", "--pos", "0", "--page-size", "0"],
     listed("instanceid=1&page_type=0&pos=0&userid=open_1"), DEPRECATED_POS),
    ("list-token-wins", ["invitees-list", "--pos", "5", "--page-token", "t"],
     listed("instanceid=1&page_size=30&page_token=t&page_type=1&userid=open_1"), DEPRECATED_POS),
    ("list-size-clamped", ["invitees-list", "--page-size", "100"],
     listed("instanceid=1&page_size=30&page_token=&page_type=1&userid=open_1"),
     "Error: page-size clamped to 30 (valid range: 1~30)\n"),
    ("add-deduplicated", ["invitees-add", "--invitees", "a,b,a"],
     modified("add_invitees", ["a", "b"], "meeting_invite_add"), ""),
    ("add-repeated-flag", ["invitees-add", "--invitees", "b", "--invitees", "a"],
     modified("add_invitees", ["a", "b"], "meeting_invite_add"), ""),
    ("remove", ["invitees-remove", "--invitees", "x"],
     modified("delete_invitees", ["x"], "meeting_invite_remove"), ""),
    ("remove-101-with-a-repeat", ["invitees-remove", "--invitees", MANY.replace("u100", "u0")],
     modified("delete_invitees", sorted(f"u{i}" for i in range(100)), "meeting_invite_remove"),
     ""),
    ("replace", ["invitees-replace", "--invitees", "z,y"], replaced(["y", "z"]), ""),
    ("replace-with-none", ["invitees-replace", "--invitees", ""], replaced([]), ""),
    ("replace-without-flag", ["invitees-replace"], replaced([]), ""),
]


@pytest.mark.parametrize("args, sent, err", [c[1:] for c in SENT], ids=[c[0] for c in SENT])
def test_request(confab, meetings, args, sent, err):
    meetings.expect(sent.method, sent.path)
    result = confab("meeting", *args, "--meeting-id", "m1")
    assert (result.status, result.stderr) == (0, err)
    [request] = meetings.requests
    sent.check(request)


REFUSED = [
    ("list-without-id", ["invitees-list"], 'required flag(s) "meeting-id" not set'),
    ("list-size-zero", ["invitees-list", "--meeting-id", "m1", "--page-size", "0"],
     "illegal page size, must larger equal than 1 and less equal than 30"),
    ("list-dot-dot", ["invitees-list", "--meeting-id", ".."],
     'flag:--meeting-id, invalid value: ".."'),
    ("add-without-flags", ["invitees-add"], 'required flag(s) "invitees", "meeting-id" not set'),
    ("add-empty-list", ["invitees-add", "--meeting-id", "m1", "--invitees", ""],
     "--invitees is required"),
    ("add-empty-id", ["invitees-add", "--meeting-id", "m1", "--invitees", "a,,b"],
     "flag: --invitees[1].open_id not be empty"),
    ("remove-empty-list", ["invitees-remove", "--meeting-id", "m1", "--invitees", ""],
     "--invitees is required"),
    ("remove-101", ["invitees-remove", "--meeting-id", "m1", "--invitees", MANY],
     "invitees list is too long, max is 100"),
    ("replace-dot", ["invitees-replace", "--meeting-id", " . ", "--invitees", "a"],
     'flag:--meeting-id, invalid value: " . "'),
    ("replace-empty-id", ["invitees-replace", "--meeting-id", "m1", "--invitees", ","],
     "flag: --invitees[0].open_id not be empty"),
]


@pytest.mark.parametrize("args, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("meeting", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []
