"""End-to-end tests of the `control` group against the fake meeting service: the request each
set of arguments sends and the refusals that send nothing."""

from __future__ import annotations

import pytest

from confab_e2e import Sent, error_line

OPERATOR = {"operator_id": "open_1", "operator_id_type": 2}


def member(open_id: str) -> dict:
    return {"to_operator_id": open_id, "to_operator_id_type": 2, "instanceid": 0}


def device(ms_open_id: str, instance: int) -> dict:
    return {"to_operator_id": ms_open_id, "to_operator_id_type": 4, "instanceid": instance}


def call(users: list) -> dict:
    return {**OPERATOR, "users": users}


def kick(users: list, allow_rejoin: bool = True) -> dict:
    return {**OPERATOR, "instanceid": 1, "allow_rejoin": allow_rejoin, "users": users}


CALL_PATH = "/v1/meetings/m1/batch-call"
KICK_PATH = "/v1/real-control/meetings/m1/kickout"

# The ids of each list are given in ascending order, the order a list has once its duplicates
# are dropped.
SENT = [
    ("call-duplicates-dropped", ["call", "--meeting-id", "m1", "--users", "a,a", "--users", "b"],
     Sent("POST", CALL_PATH, body=call([member("a"), member("b")]), api="control_call")),
    ("call-id-escaped", ["call", "--meeting-id", "m/1", "--users", "a"],
     Sent("POST", "/v1/meetings/m%2F1/batch-call", body=call([member("a")]),
          api="control_call")),
    ("call-twenty", ["call", "--meeting-id", "m1", "--users", ",".join(f"u{n:02d}" for n in range(20))],
     Sent("POST", CALL_PATH, body=call([member(f"u{n:02d}") for n in range(20)]),
          api="control_call")),
    ("kick-users", ["kick", "--meeting-id", "m1", "--users", "a"],
     Sent("PUT", KICK_PATH, body=kick([member("a")]), api="control_kick")),
    ("kick-no-rejoin", ["kick", "--meeting-id", "m1", "--users", "a", "--allow-rejoin=false"],
     Sent("PUT", KICK_PATH, body=kick([member("a")], allow_rejoin=False), api="control_kick")),
    ("kick-sip-only", ["kick", "--meeting-id", "m1", "--sip-users", "x"],
     Sent("PUT", KICK_PATH, body=kick([device("x", 9)]), api="control_kick")),
    ("kick-pstn-only", ["kick", "--meeting-id", "m1", "--pstn-users", "p"],
     Sent("PUT", KICK_PATH, body=kick([device("p", 0)]), api="control_kick")),
    ("kick-lists-joined-in-order",
     ["kick", "--meeting-id", "m1", "--pstn-users", "p", "--sip-users", "s", "--users", "u,u"],
     Sent("PUT", KICK_PATH, body=kick([member("u"), device("s", 9), device("p", 0)]),
          api="control_kick")),
    ("kick-twenty-in-all",
     ["kick", "--meeting-id", "m1", "--users", ",".join(f"u{n:02d}" for n in range(10)),
      "--sip-users", ",".join(f"s{n}" for n in range(6)), "--pstn-users", "p0,p1,p2,p3"],
     Sent("PUT", KICK_PATH,
          body=kick([member(f"u{n:02d}") for n in range(10)] + [device(f"s{n}", 9) for n in range(6)]
                    + [device(f"p{n}", 0) for n in range(4)]), api="control_kick")),
]


@pytest.mark.parametrize("args, sent", [case[1:] for case in SENT], ids=[case[0] for case in SENT])
def test_request(confab, meetings, args, sent):
    meetings.expect(sent.method, sent.path)
    result = confab("control", *args)
    assert (result.status, result.stdout, result.stderr) == (
        0, '{"trace_id":"trace-1","message":"success","data":{}}\n', "")
    [request] = meetings.requests
    sent.check(request)


TOTAL_TOO_LONG = "the total number of --users/--sip-users/--pstn-users is too long, max is 20, got 21"
TWELVE_WITH_TWO_REPEATS = ",".join([f"u{n}" for n in range(10)] + ["u0", "u1"])

REFUSED = [
    ("call-no-meeting", ["call", "--users", "a"], 'required flag(s) "meeting-id" not set'),
    ("call-no-users", ["call", "--meeting-id", "m1"], 'required flag(s) "users" not set'),
    ("call-empty-users", ["call", "--meeting-id", "m1", "--users", ""], "--users is required"),
    ("call-empty-id", ["call", "--meeting-id", "m1", "--users", "a,,b"],
     "flag: --users[1].open_id not be empty"),
    ("call-twenty-one", ["call", "--meeting-id", "m1", "--users", ",".join(f"u{n}" for n in range(21))],
     "meeting control users list is too long, max is 20"),
    ("call-dot-dot", ["call", "--meeting-id", "..", "--users", "a"],
     'flag:--meeting-id, invalid value: ".."'),
    ("kick-no-meeting", ["kick", "--users", "a"], 'required flag(s) "meeting-id" not set'),
    ("kick-no-list", ["kick", "--meeting-id", "m1"],
     "at least one of the flags in the group [users sip-users pstn-users] is required"),
    ("kick-all-lists-empty", ["kick", "--meeting-id", "m1", "--users", "", "--sip-users", ""],
     "--users/--sip-users/--pstn-users, at least one of them is required"),
    ("kick-twenty-one", ["kick", "--meeting-id", "m1",
                         "--users", ",".join(f"u{n}" for n in range(10)),
                         "--sip-users", ",".join(f"s{n}" for n in range(6)),
                         "--pstn-users", ",".join(f"p{n}" for n in range(5))], TOTAL_TOO_LONG),
    ("kick-counted-before-duplicates", ["kick", "--meeting-id", "m1",
                                        "--users", TWELVE_WITH_TWO_REPEATS,
                                        "--sip-users", ",".join(f"s{n}" for n in range(6)),
                                        "--pstn-users", "p0,p1,p2"], TOTAL_TOO_LONG),
    ("kick-empty-user-first", ["kick", "--meeting-id", "m1", "--users", "a,", "--sip-users", ","],
     "flag: --users[1].open_id not be empty"),
    ("kick-empty-sip", ["kick", "--meeting-id", "m1", "--users", "a", "--sip-users", "s,"],
     "flag: --sip-users[1].open_id not be empty"),
    ("kick-empty-pstn", ["kick", "--meeting-id", "m1", "--pstn-users", ",p"],
     "flag: --pstn-users[0].open_id not be empty"),
    ("kick-dot", ["kick", "--meeting-id", ".", "--users", "a"],
     'flag:--meeting-id, invalid value: "."'),
    ("kick-bad-switch", ["kick", "--meeting-id", "m1", "--users", "a", "--allow-rejoin=maybe"],
     'invalid argument "maybe" for "--allow-rejoin" flag: parsing "maybe": invalid syntax'),
]


@pytest.mark.parametrize("args, message", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_refused_without_a_request(confab, meetings, args, message):
    result = confab("control", *args)
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(message))
    assert meetings.requests == []
