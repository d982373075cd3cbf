"""End-to-end tests of local files that are not what the program wrote: a named pipe, a link to
/dev/zero or a large sparse file where the configuration, the agent record, the machine id, a
schema cache entry or a log file belongs. Nothing is waited on and nothing is read beyond the
size such a file can hold: each is handled as a file that cannot be read (the configuration),
ignored (the agent record), made anew (the machine id), a miss (a cache entry), skipped (a log
file to pack) or left alone with logging off (today's log file). Every run has a time limit, so
a block fails the test instead of hanging it."""

from __future__ import annotations

import datetime
import os
import zipfile
from pathlib import Path

import pytest

from confab_e2e import Run, error_line

LIMIT = 20
# The sandbox's fixed zone (UTC+8), in which the program names its log files.
ZONE = datetime.timezone(datetime.timedelta(hours=8))
TODAY = datetime.datetime.now(ZONE).date().isoformat()
YESTERDAY = (datetime.datetime.now(ZONE).date() - datetime.timedelta(days=1)).isoformat()


def named_pipe(path: Path) -> None:
    os.mkfifo(path)


def zero_link(path: Path) -> None:
    path.symlink_to("/dev/zero")


def sparse_gigabyte(path: Path) -> None:
    with open(path, "wb") as sparse:
        sparse.truncate(1 << 30)


ODD = [named_pipe, zero_link, sparse_gigabyte]
ODD_IDS = ["pipe", "zero-link", "sparse"]


def plant(path: Path, make) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() or path.is_symlink():
        path.unlink()
    make(path)


def expect_listing(meetings) -> None:
    meetings.expect("GET", "/v1/meetings", {"meeting_info_list": []})


@pytest.mark.parametrize("make", ODD, ids=ODD_IDS)
def test_an_odd_configuration_file_is_an_unreadable_one(signed_in, meetings, make):
    path = signed_in.config / "config.json"
    plant(path, make)
    reason = (f"read {path}: larger than 1048576 bytes" if make is sparse_gigabyte
              else f"open {path}: not a regular file")
    version = signed_in.run("--version", env=meetings.env(), timeout=LIMIT)
    assert version == Run(0, "confab version v1.0.14\n", "")
    listing = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert listing == Run(1, "", error_line(f"failed to load app metadata: {reason}"))
    logout = signed_in.run("auth", "logout", env=meetings.env(), timeout=LIMIT)
    assert logout == Run(0, f"The configuration {path} could not be read ({reason}): removed it.\n"
                         f"Removed {signed_in.data / 'open_1.enc'}.\n"
                         "Logout success, welcome to use it again.\n", "")
    assert not path.exists() and not path.is_symlink()
    assert not (signed_in.data / "open_1.enc").exists()
    assert meetings.requests == []


@pytest.mark.parametrize("make", ODD, ids=ODD_IDS)
def test_an_odd_agent_record_is_ignored(signed_in, meetings, make):
    plant(signed_in.config / "agent.json", make)
    expect_listing(meetings)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    [listing] = meetings.requests
    assert listing.header("Confab-Device-Info").endswith(";;")


@pytest.mark.parametrize("make", ODD, ids=ODD_IDS)
def test_an_odd_machine_id_file_gives_a_fresh_id_and_stays(signed_in, meetings, make):
    path = signed_in.config / ".machine_id"
    plant(path, make)
    expect_listing(meetings)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    [listing] = meetings.requests
    open_id, machine_id = listing.header("Confab-Unique-ID").split("*")
    assert open_id == "open_1" and len(machine_id) == 48 and machine_id.isalnum()
    assert path.is_symlink() if make is zero_link else not path.is_symlink()
    if make is sparse_gigabyte:
        assert path.stat().st_size == 1 << 30


@pytest.mark.parametrize("make", ODD, ids=ODD_IDS)
def test_an_odd_schema_cache_entry_is_a_miss(signed_in, meetings, make):
    plant(signed_in.config / "cache" / "schema" / "meeting_list.json", make)
    meetings.expect("GET", "/v1/api/compact-schema", {"compact_fields": ["meeting_info_list"]})
    expect_listing(meetings)
    result = signed_in.run("--compact", "meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert result == Run(0, '{"data":{"meeting_info_list":[]}}\n', "")
    assert [r.url_path for r in meetings.requests] == ["/v1/api/compact-schema", "/v1/meetings"]


def test_a_regular_file_reached_by_a_link_is_read(signed_in, meetings):
    """Links are followed to regular files: a configuration kept elsewhere still works."""
    config = signed_in.config / "config.json"
    kept = signed_in.root / "kept-config.json"
    config.rename(kept)
    config.symlink_to(kept)
    expect_listing(meetings)
    result = signed_in.run("meeting", "list", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")


def today_log(sandbox) -> Path:
    return sandbox.config / "logs" / f"confab-{TODAY}.log"


@pytest.mark.parametrize("make", [named_pipe, zero_link], ids=["pipe", "zero-link"])
def test_an_odd_log_file_of_today_turns_logging_off(signed_in, meetings, make):
    plant(today_log(signed_in), make)
    expect_listing(meetings)
    for args in (["--version"], ["meeting", "list"], ["auth", "logout"]):
        result = signed_in.run(*args, env=meetings.env(), timeout=LIMIT)
        assert (result.status, result.stderr) == (0, ""), args
    assert today_log(signed_in).is_symlink() == (make is zero_link)
    assert sorted(p.name for p in today_log(signed_in).parent.iterdir()) == [today_log(
        signed_in).name]


def test_a_log_link_to_a_regular_file_is_not_written_through(signed_in, meetings):
    target = signed_in.root / "elsewhere.txt"
    target.write_text("")
    plant(today_log(signed_in), lambda path: path.symlink_to(target))
    result = signed_in.run("--version", env=meetings.env(), timeout=LIMIT)
    assert result == Run(0, "confab version v1.0.14\n", "")
    result = signed_in.run("meeting", "get", env=meetings.env(), timeout=LIMIT)
    assert result.status == 1
    assert target.read_text() == ""


def test_odd_log_files_are_left_out_of_the_archive(signed_in, meetings):
    logs = signed_in.config / "logs"
    kept = f"confab-{YESTERDAY}.log"
    plant(logs / kept, lambda path: path.write_text(f"{YESTERDAY} 10:00:00.000 [t] [INFO] a:1 m\n"))
    plant(logs / f"confab-{YESTERDAY}.1.log", named_pipe)
    plant(logs / f"confab-{YESTERDAY}.2.log", zero_link)
    plant(logs / f"confab-{YESTERDAY}.3.log", lambda path: path.symlink_to(logs / kept))
    with open(logs / f"confab-{YESTERDAY}.4.log", "wb") as sparse:
        sparse.truncate(65 << 20)
    result = signed_in.run("tshoot", "log", env=meetings.env(), timeout=LIMIT)
    assert (result.status, result.stderr) == (0, "")
    archive = Path(result.stdout.removeprefix("output log saved to: ").rstrip("\n"))
    with zipfile.ZipFile(archive) as packed:
        names = sorted(packed.namelist())
    # Today's file is the run's own log.
    assert [name for name in names if name != f"confab-{TODAY}.log"] == [kept]
