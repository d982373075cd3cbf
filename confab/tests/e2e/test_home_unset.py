"""End-to-end test of a run without a home folder: every path falls back to the temporary
folder, and the warning that says so is printed once per run, whatever the command reads."""

from __future__ import annotations

import subprocess

import pytest

from confab_e2e import TIME_ZONE, confab_binary

WARNING = ("warning: unable to determine home directory: HOME is not set, falling back to temp "
           "dir\n")


NO_SESSION = "Error: user config is empty, please use 'confab auth login'\n"


@pytest.mark.parametrize("args, status, errors", [
    (["auth", "status"], 0, ""),
    (["meeting", "list"], 1, NO_SESSION),
    (["auth", "logout"], 1, NO_SESSION),
], ids=["status", "needs-a-session", "logout"])
def test_the_home_warning_is_printed_once(tmp_path, args, status, errors):
    env = {"TMPDIR": str(tmp_path), "PATH": str(tmp_path), "TZ": TIME_ZONE}
    done = subprocess.run([str(confab_binary()), *args], env=env, capture_output=True,
                          timeout=20, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stderr.decode()) == (status, WARNING + errors)
    assert (tmp_path / ".confab" / "logs").is_dir()
