"""End-to-end tests of `confab tshoot log`: which log files and lines go into the archive, how
the archive is written, and its upload against the fake service (the upload-token request, the
PUT to the issued address, the completion request), with the archive gone after every upload.

Log files are dated relative to today, since the program deletes files older than 7 days when
it starts; today's own file, which the run itself writes to, is left out of the comparisons."""

from __future__ import annotations

import base64
import datetime
import hashlib
import os
import re
import stat
import zipfile
import urllib.parse
from pathlib import Path

import pytest

from confab_e2e import OPEN_ID, Sent, error_line, wire_json
from https_fake import Reply

# The sandbox's fixed zone (UTC+8).
ZONE = datetime.timezone(datetime.timedelta(hours=8))
TODAY = datetime.datetime.now(ZONE).date()
DAY1 = (TODAY - datetime.timedelta(days=2)).isoformat()
DAY2 = (TODAY - datetime.timedelta(days=1)).isoformat()
ARCHIVE = re.compile(r"confab_ts_\d{8}_\d{6}\.zip")


def log_name(day: str, seq: int = 0) -> str:
    return f"confab-{day}.log" if seq == 0 else f"confab-{day}.{seq}.log"


def line(day: str, clock: str, text: str = "msg") -> str:
    return f"{day} {clock} [trace] [INFO] log.cc:1 {text}"


# The planted files: name -> content.
FILES = {
    # Its second line, stamped after midnight, shows whether the file was opened at all.
    log_name(DAY1): (line(DAY1, "23:59:59.999", "a") + "\n"
                     + line(DAY2, "00:00:00.500", "late-in-old-file") + "\n"),
    log_name(DAY2): (line(DAY2, "13:59:59.999", "before") + "\r\n"
                     + line(DAY2, "14:00:00.000", "start") + "\r\n"
                     + "continuation without a time\n"
                     + line(DAY2, "14:00:00.001", "after-start") + "\n"
                     + line(DAY2, "14:30:00.000", "end") + "\n"
                     + line(DAY2, "14:30:00.001", "too-late")),
    log_name(DAY2, 1): line(DAY2, "14:10:00.000", "continued") + "\n",
    "confab-garbage.log": "kept whole without a window\n",
    "other.log": "never packed\n",
}


def plant(sandbox, files: dict[str, str]) -> Path:
    logs = sandbox.config / "logs"
    logs.mkdir(parents=True, exist_ok=True)
    for name, content in files.items():
        (logs / name).write_bytes(content.encode())
    return logs


def open_archive(path: Path) -> dict[str, str]:
    """The entries other than today's file, checked for the fixed form every entry has."""
    entries = {}
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        for info in archive.infolist():
            assert (info.compress_type, info.date_time, info.extra) == (
                zipfile.ZIP_DEFLATED, (1980, 1, 1, 0, 0, 0), b"")
            if info.filename != log_name(TODAY.isoformat()):
                entries[info.filename] = archive.read(info).decode()
    return entries


def saved_archive(sandbox, stdout: str) -> Path:
    [archive] = [p for p in sandbox.home.iterdir() if ARCHIVE.fullmatch(p.name)]
    assert stdout == f"output log saved to: {archive}\n"
    assert stat.S_IMODE(archive.stat().st_mode) == 0o600
    return archive


def t(day: str, clock: str) -> str:
    return f"{day}T{clock}+08:00"


WINDOWS = [
    ("no-window-packs-every-file-whole", [], {
        log_name(DAY1): FILES[log_name(DAY1)],
        log_name(DAY2): FILES[log_name(DAY2)].replace("\r\n", "\n") + "\n",
        log_name(DAY2, 1): FILES[log_name(DAY2, 1)],
        "confab-garbage.log": FILES["confab-garbage.log"],
    }),
    ("window-keeps-both-ends-to-the-millisecond",
     ["--start", t(DAY2, "14:00"), "--end", t(DAY2, "14:30")], {
         log_name(DAY2): "\n".join([line(DAY2, "14:00:00.000", "start"),
                                    line(DAY2, "14:00:00.001", "after-start"),
                                    line(DAY2, "14:30:00.000", "end")]) + "\n",
         log_name(DAY2, 1): FILES[log_name(DAY2, 1)],
     }),
    ("day-before-the-start-is-not-opened",
     ["--start", t(DAY2, "00:00"), "--end", t(DAY2, "14:00")], {
         log_name(DAY2): line(DAY2, "13:59:59.999", "before") + "\n"
         + line(DAY2, "14:00:00.000", "start") + "\n",
     }),
    ("window-across-midnight", ["--start", t(DAY1, "23:59:59"), "--end", t(DAY2, "14:00")], {
        log_name(DAY1): FILES[log_name(DAY1)],
        log_name(DAY2): line(DAY2, "13:59:59.999", "before") + "\n"
        + line(DAY2, "14:00:00.000", "start") + "\n",
    }),
    ("end-equal-to-start", ["--start", t(DAY2, "14:10"), "--end", t(DAY2, "14:10")], {
        log_name(DAY2, 1): FILES[log_name(DAY2, 1)],
    }),
]


@pytest.mark.parametrize("args, entries", [c[1:] for c in WINDOWS], ids=[c[0] for c in WINDOWS])
def test_archive_holds_the_lines_of_the_window(signed_out, args, entries):
    plant(signed_out, FILES)
    result = signed_out.run("tshoot", "log", *args)
    assert (result.status, result.stderr) == (0, "")
    archive = saved_archive(signed_out, result.stdout)
    assert open_archive(archive) == entries
    with zipfile.ZipFile(archive) as opened:
        names = [n for n in opened.namelist() if n != log_name(TODAY.isoformat())]
    assert names == sorted(entries)


def test_a_file_with_a_line_over_10_mib_is_left_out(signed_out):
    plant(signed_out, {log_name(DAY1): line(DAY1, "10:00:00.000") + "\n"
                       + "x" * (10 * 1024 * 1024 + 1) + "\n",
                       log_name(DAY2): line(DAY2, "10:00:00.000") + "\n"})
    result = signed_out.run("tshoot", "log", "--start", t(DAY1, "00:00"),
                            "--end", t(DAY2, "23:00"))
    assert (result.status, result.stderr) == (0, "")
    assert open_archive(saved_archive(signed_out, result.stdout)) == {
        log_name(DAY2): line(DAY2, "10:00:00.000") + "\n"}


def test_same_logs_give_the_same_archive(signed_out):
    plant(signed_out, FILES)
    window = ["--start", t(DAY2, "14:00"), "--end", t(DAY2, "14:30")]
    archives = []
    for _ in range(2):
        result = signed_out.run("tshoot", "log", *window)
        assert (result.status, result.stderr) == (0, "")
        archive = saved_archive(signed_out, result.stdout)
        archives.append(archive.read_bytes())
        archive.unlink()
    assert archives[0] == archives[1]
    assert [p.name for p in (signed_out.config / "logs").iterdir() if ".tmp" in p.name] == []


NO_LINES = [
    ("window-without-lines", ["--start", t(DAY2, "15:00"), "--end", t(DAY2, "16:00")]),
    ("window-of-days-without-files", ["--start", "2026-01-01T00:00+08:00",
                                      "--end", "2026-01-02T00:00+08:00"]),
]


@pytest.mark.parametrize("args", [c[1] for c in NO_LINES], ids=[c[0] for c in NO_LINES])
def test_no_kept_line_makes_no_archive(signed_out, args):
    plant(signed_out, FILES)
    result = signed_out.run("tshoot", "log", *args)
    assert (result.status, result.stdout, result.stderr) == (0, "choose time range has no log\n", "")
    assert list(signed_out.home.iterdir()) == []


REFUSED = [
    ("start-alone", ["--start", t(DAY2, "14:00")],
     "if any flags in the group [start end] are set they must all be set; missing [end]"),
    ("end-alone", ["--end", t(DAY2, "14:00")],
     "if any flags in the group [start end] are set they must all be set; missing [start]"),
    ("empty-start", ["--start", "", "--end", t(DAY2, "14:00")], None),
    ("end-before-start", ["--start", t(DAY2, "14:01"), "--end", t(DAY2, "14:00")],
     "--end must be after --start"),
    ("start-without-zone", ["--start", f"{DAY2}T14:00", "--end", t(DAY2, "14:00")], None),
]


@pytest.mark.parametrize("args, message", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refusals(signed_out, args, message):
    plant(signed_out, FILES)
    result = signed_out.run("tshoot", "log", *args)
    assert (result.status, result.stdout) == (1, "")
    if message is None:
        assert result.stderr.startswith("Error: --start format error: "), result.stderr
    else:
        assert result.stderr == error_line(message)
    assert list(signed_out.home.iterdir()) == []


def test_missing_log_folder(signed_out):
    # The logger makes the folder at start; a link to nowhere in its place keeps it missing.
    folder = signed_out.config / "logs"
    folder.symlink_to(signed_out.root / "nowhere")
    result = signed_out.run("tshoot", "log")
    assert (result.status, result.stdout, result.stderr) == (1, "", error_line(
        f"failed to read log directory: log directory not found: {folder}"))


def test_upload_needs_a_session(signed_out, meetings):
    plant(signed_out, FILES)
    result = signed_out.run("tshoot", "log", "--upload", env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (
        1, "", error_line("user config is empty, please use 'confab auth login'"))


# The upload.

SECRET_AUTH = "Bearer s3cret-auth"
SECRET_SIG = "sig-s3cret"


def token_answer(meetings, upload_url: str) -> dict:
    return {"log_id": "L1", "upload_url": upload_url, "upload_auth": SECRET_AUTH,
            "ignored": 1}


def expect_token(meetings, answer, status: int = 200) -> None:
    meetings.expect("GET", "/v1/cli/tshoot/log/upload-token", answer, status=status)


def logged(sandbox) -> str:
    return (sandbox.config / "logs" / log_name(TODAY.isoformat())).read_text()


def leftovers(sandbox) -> list[str]:
    return sorted(p.name for p in (sandbox.config / "logs").iterdir()
                  if p.name.startswith((".confab_ts_", "confab_ts_")))


ADDRESSES = [
    ("plain", "/up/obj", "/up/obj"),
    ("plus-becomes-a-space", "/up/a+b", "/up/a%20b"),
    ("escaped-slash-becomes-a-slash", "/up/a%2Fb", "/up/a/b"),
    ("query-encoded-once-more", f"/up/obj%3Fsig%3D{SECRET_SIG}%252B1", f"/up/obj?sig={SECRET_SIG}%2B1"),
]


@pytest.mark.parametrize("given, arrives", [c[1:] for c in ADDRESSES], ids=[c[0] for c in ADDRESSES])
def test_upload_sends_three_requests_and_removes_the_archive(signed_in, meetings, given, arrives):
    plant(signed_in, FILES)
    expect_token(meetings, token_answer(meetings, meetings.storage_address(given)))
    meetings.expect_upload(arrives.split("?")[0])
    meetings.expect("POST", "/v1/cli/tshoot/log/upload-complete")
    result = signed_in.run("tshoot", "log", "--upload", "--start", t(DAY2, "14:00"),
                           "--end", t(DAY2, "14:30"), env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (0, "log uploaded, log id: L1\n", "")

    [put] = meetings.uploads
    assert (put.method, put.path) == ("PUT", arrives)
    archive = put.body
    md5 = base64.b64encode(hashlib.md5(archive).digest()).decode()
    assert len(md5) == 24 and md5.endswith("==")
    assert [(name, put.header(name)) for name in
            ("Authorization", "Content-Type", "Content-MD5", "Content-Length", "Confab-Cli-Name",
             "AccessToken")] == [
        ("Authorization", SECRET_AUTH), ("Content-Type", "application/zip"), ("Content-MD5", md5),
        ("Content-Length", str(len(archive))), ("Confab-Cli-Name", None), ("AccessToken", None)]
    with open(signed_in.root / "uploaded.zip", "wb") as copy:
        copy.write(archive)
    assert sorted(open_archive(signed_in.root / "uploaded.zip")) == sorted(
        [log_name(DAY2), log_name(DAY2, 1)])

    token, complete = meetings.requests
    Sent("GET", "/v1/cli/tshoot/log/upload-token",
         f"file_hash={hashlib.sha256(archive).hexdigest()}"
         f"&file_md5={urllib.parse.quote(md5, safe='')}"
         f"&file_size={len(archive)}&operator_id={OPEN_ID}&operator_id_type=2",
         api="tshoot_log_upload").check(token)
    Sent("POST", "/v1/cli/tshoot/log/upload-complete",
         body={"log_id": "L1", "operator_id": OPEN_ID, "operator_id_type": 2},
         api="tshoot_log_upload").check(complete)
    assert leftovers(signed_in) == []
    assert SECRET_AUTH not in logged(signed_in) and SECRET_SIG not in logged(signed_in)


def test_upload_follows_a_redirect_with_the_body_resent(signed_in, meetings):
    plant(signed_in, FILES)
    expect_token(meetings, token_answer(meetings, meetings.storage_address("/up/first")))
    meetings.expect_upload("/up/first", Reply(307, b"", [("Location", "/up/second")]))
    meetings.expect_upload("/up/second", Reply(204))
    meetings.expect("POST", "/v1/cli/tshoot/log/upload-complete")
    result = signed_in.run("tshoot", "log", "--upload", env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (0, "log uploaded, log id: L1\n", "")
    first, second = meetings.uploads
    assert [(r.method, r.path) for r in (first, second)] == [("PUT", "/up/first"),
                                                             ("PUT", "/up/second")]
    assert second.body == first.body and second.body.startswith(b"PK")
    assert second.header("Authorization") == SECRET_AUTH
    assert leftovers(signed_in) == []


def token_failure(meetings):
    expect_token(meetings, {"error_info": {"new_error_code": 7}}, status=400)
    return ('request failed, http status:400, business err: {"error_info": {"new_error_code": 7}}'
            ', trace:trace-1')


def unreadable_token(meetings):
    expect_token(meetings, "not json")
    return None


def put_status(status: int, body: bytes):
    def script(meetings):
        expect_token(meetings, token_answer(meetings, meetings.storage_address("/up/obj")))
        meetings.expect_upload("/up/obj", Reply(status, body))
        return f"VOS upload failed, status: {status}, body: {body.decode()}"
    return script


def upload_url(url: str, detail: str):
    def script(meetings):
        expect_token(meetings, token_answer(meetings, url))
        return detail
    return script


def unreachable_storage(meetings):
    expect_token(meetings, token_answer(meetings, f"https://127.0.0.1:1/up/{SECRET_SIG}"))
    return None


def complete_failure(meetings):
    expect_token(meetings, token_answer(meetings, meetings.storage_address("/up/obj")))
    meetings.expect_upload("/up/obj")
    meetings.expect("POST", "/v1/cli/tshoot/log/upload-complete", "broken", status=500)
    return "request failed, http status:500, business err: broken, trace:trace-1"


FAILURES = [
    ("token-call-refused", token_failure),
    ("token-data-unreadable", unreadable_token),
    ("put-answered-201", put_status(201, b"created")),
    ("put-answered-403", put_status(403, b"denied")),
    ("empty-upload-url", upload_url("", "failed to upload zip file to VOS: "
                                        "unsupported scheme: only http and https are allowed")),
    ("missing-upload-url", lambda meetings: (expect_token(meetings, {"log_id": "L1"}),
                                             "failed to upload zip file to VOS: unsupported "
                                             "scheme: only http and https are allowed")[1]),
    ("upload-url-with-a-bad-escape", upload_url(f"https://h/{SECRET_SIG}%zz",
                                                'failed to decode upload URL: invalid URL escape '
                                                '"%zz"')),
    ("upload-url-with-a-bad-port", upload_url(f"https://127.0.0.1:x/{SECRET_SIG}",
                                              'failed to build VOS request: invalid port ":x" '
                                              'after host')),
    ("upload-url-with-a-control-character", upload_url(f"https://h/{SECRET_SIG}%0A",
                                                       "failed to build VOS request: invalid "
                                                       "control character in URL")),
    ("storage-unreachable", unreachable_storage),
    ("complete-call-refused", complete_failure),
]


@pytest.mark.parametrize("script", [c[1] for c in FAILURES], ids=[c[0] for c in FAILURES])
def test_failed_upload_is_logged_and_leaves_no_archive(signed_in, meetings, script):
    plant(signed_in, FILES)
    detail = script(meetings)
    result = signed_in.run("tshoot", "log", "--upload", env=meetings.env())
    assert (result.status, result.stdout, result.stderr) == (
        1, "", error_line("failed to upload log, please try again 1 minute"))
    assert leftovers(signed_in) == []
    log = logged(signed_in)
    [upload_line] = [text for text in log.splitlines() if "failed to upload log: " in text]
    if detail is not None:
        # Day, time, trace id, level and position come before the message.
        assert upload_line.split(" ", 5)[5] == f"failed to upload log: {detail}"
    assert SECRET_AUTH not in log and SECRET_SIG not in log
