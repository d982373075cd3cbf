"""End-to-end tests of the `contact` group against the fake meeting service: the request each
set of arguments sends, the refusals that send nothing, and how a search answer is printed."""

from __future__ import annotations

import pytest

from confab_e2e import Sent, error_line

OPERATOR = {"operator_id": "open_1", "operator_id_type": 2}
SEARCH_PATH = "/v1/contacts/members/search"
PHONE_PATH = "/v1/contacts/members/lookup-by-phone"
EMAIL_PATH = "/v1/contacts/members/lookup-by-email"
PHONES = [f"138001380{n:02d}" for n in range(50)]


def phones(body: list) -> dict:
    return {**OPERATOR, "users_phone": body}


def emails(body: list) -> dict:
    return {**OPERATOR, "users_email": body}


SENT = [
    ("search-name-only", ["search", "--username", "alice"],
     Sent("GET", SEARCH_PATH,
          "department_name=&job_title=&operator_id=open_1&operator_id_type=2&username=alice",
          api="contact_search")),
    ("search-all-filters",
     ["search", "--username", "alice", "--job-title", "dev", "--department-name", "R&D"],
     Sent("GET", SEARCH_PATH,
          "department_name=R%26D&job_title=dev&operator_id=open_1&operator_id_type=2"
          "&username=alice", api="contact_search")),
    ("search-ignores-positional", ["search", "extra", "--username", "alice"],
     Sent("GET", SEARCH_PATH,
          "department_name=&job_title=&operator_id=open_1&operator_id_type=2&username=alice",
          api="contact_search")),
    ("phones-comma-and-repeated",
     ["lookup-by-phone", "--phones", "13800138000,13900139000", "--phones", "15000000000"],
     Sent("POST", PHONE_PATH, body=phones(["13800138000", "13900139000", "15000000000"]),
          api="contact_lookup_by_phone")),
    ("phones-duplicates-kept", ["lookup-by-phone", "--phones", "13800138000,13800138000"],
     Sent("POST", PHONE_PATH, body=phones(["13800138000", "13800138000"]),
          api="contact_lookup_by_phone")),
    ("phones-fifty", ["lookup-by-phone", "--phones", ",".join(PHONES)],
     Sent("POST", PHONE_PATH, body=phones(PHONES), api="contact_lookup_by_phone")),
    ("phones-empty-value", ["lookup-by-phone", "--phones", ""],
     Sent("POST", PHONE_PATH, body=phones([]), api="contact_lookup_by_phone")),
    ("emails-duplicates-kept", ["lookup-by-email", "--emails", "a@example.com,a@example.com"],
     Sent("POST", EMAIL_PATH, body=emails(["a@example.com", "a@example.com"]),
          api="contact_lookup_by_email")),
    ("emails-repeated", ["lookup-by-email", "--emails", "a@example.com", "--emails", "b@x.org"],
     Sent("POST", EMAIL_PATH, body=emails(["a@example.com", "b@x.org"]),
          api="contact_lookup_by_email")),
    ("emails-empty-value", ["lookup-by-email", "--emails", ""],
     Sent("POST", EMAIL_PATH, body=emails([]), api="contact_lookup_by_email")),
]


@pytest.mark.parametrize("args, sent", [case[1:] for case in SENT], ids=[case[0] for case in SENT])
def test_request(confab, meetings, args, sent):
    meetings.expect(sent.method, sent.path)
    result = confab("contact", *args)
    assert (result.status, result.stderr) == (0, "")
    [request] = meetings.requests
    sent.check(request)


PHONE_FORMAT = ("invalid phone number format: %s, phone number must be 11 digits starting with 1 "
                "and second digit 3-9")

REFUSED = [
    ("search-no-username", ["search"], 'required flag(s) "username" not set'),
    ("phones-missing", ["lookup-by-phone"], 'required flag(s) "phones" not set'),
    ("phones-fifty-one-before-format", ["lookup-by-phone", "--phones", ",".join(PHONES + ["x"])],
     "phone numbers exceed maximum limit of 50"),
    ("phones-first-malformed-named",
     ["lookup-by-phone", "--phones", ",".join(PHONES[:48] + ["12800138000", "x"])],
     PHONE_FORMAT % '"12800138000"'),
    ("phones-empty-entry", ["lookup-by-phone", "--phones", "13800138000,"],
     PHONE_FORMAT % '""'),
    ("phones-format-character-escaped", ["lookup-by-phone", "--phones", "\u200b13800138000"],
     PHONE_FORMAT % '"\\u200b13800138000"'),
    ("phones-no-break-space-escaped", ["lookup-by-phone", "--phones", "13800138000\u00a0"],
     PHONE_FORMAT % '"13800138000\\u00a0"'),
    ("emails-missing", ["lookup-by-email"], 'required flag(s) "emails" not set'),
    ("emails-fifty-one", ["lookup-by-email", "--emails", ",".join(["a@example.com"] * 51)],
     "email addresses exceed maximum limit of 50"),
    ("emails-malformed", ["lookup-by-email", "--emails", "a@example.com,a..b@example.com"],
     'invalid email format: "a..b@example.com", consecutive dots are not supported'),
    ("emails-no-at", ["lookup-by-email", "--emails", "nobody"],
     'invalid email format: "nobody", must contain @ symbol and cannot be empty before/after @'),
]


@pytest.mark.parametrize("args, message", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("contact", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []


ONE_USER = {"users": [{"open_id": "u1", "username": "alice", "dept": {"open_id": "d1"}}],
            "total": 1}
TWO_USERS = {"users": [{"open_id": "u1", "username": "alice"},
                       {"open_id": "u2", "username": "alicia"}]}

PRINTED = [
    ("one-match-open-id-only", ONE_USER,
     '{"users":[{"dept":{"open_id":"d1"},"open_id":"u1"}]}'),
    ("two-matches-whole", TWO_USERS,
     '{"users":[{"open_id":"u1","username":"alice"},{"open_id":"u2","username":"alicia"}]}'),
    ("no-match-whole", {"users": [], "total": 0}, '{"total":0,"users":[]}'),
]


@pytest.mark.parametrize("answer, data", [case[1:] for case in PRINTED],
                         ids=[case[0] for case in PRINTED])
def test_search_prints(confab, meetings, answer, data):
    meetings.expect("GET", SEARCH_PATH, answer, trace="trace-5")
    result = confab("contact", "search", "--username", "ali")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == f'{{"trace_id":"trace-5","message":"success","data":{data}}}\n'


def test_compact_keeps_the_listed_fields(confab, meetings):
    meetings.expect("GET", "/v1/api/compact-schema", {"compact_fields": ["users"]})
    meetings.expect("POST", PHONE_PATH, {"users": [{"open_id": "u1"}], "extra": 1})
    result = confab("--compact", "contact", "lookup-by-phone", "--phones", "13800138000")
    assert (result.status, result.stderr) == (0, "")
    assert result.stdout == '{"data":{"users":[{"open_id":"u1"}]}}\n'
    schema, lookup = meetings.requests
    assert schema.path == ("/v1/api/compact-schema?cmd=contact_lookup_by_phone"
                           "&operator_id=open_1&operator_id_type=2&source=CLI")
    Sent("POST", PHONE_PATH, body=phones(["13800138000"]),
         api="contact_lookup_by_phone").check(lookup)


def test_phone_help_shows_the_limit_and_examples(confab):
    result = confab("contact", "lookup-by-phone", "--help")
    assert result.status == 0
    assert ("      --phones strings   phone numbers to look up, comma-separated or repeat the "
            "flag, max 50\n                         eg. --phones 13800138000,13900139000 or --phones 13800138000 --phones 13900139000 "
            "(required)") in result.stdout
