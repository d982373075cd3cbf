"""End-to-end checks of the confab program's start: version and help, parser errors, a context
that cannot be built, and the log line of a failure. The program runs with its configuration,
data and home folders in a temporary folder."""

from __future__ import annotations

import datetime
import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[3]


def confab_binary() -> Path:
    build = Path(os.environ.get("BUILD_DIR") or REPO / "build" / "default")
    return (build if build.is_absolute() else REPO / build) / "bin" / "confab"


@pytest.fixture
def folders(tmp_path: Path) -> dict[str, str]:
    binary = confab_binary()
    if not binary.exists():
        pytest.fail(f"{binary} is missing: build first (make build)")
    return {
        "HOME": str(tmp_path / "home"),
        "CONFAB_CLI_CONFIG_DIR": str(tmp_path / "config"),
        "CONFAB_CLI_DATA_DIR": str(tmp_path / "data"),
        "PATH": str(tmp_path / "no-tools"),
    }


def run(env: dict[str, str], *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([str(confab_binary()), *args], env=env, capture_output=True, text=True,
                          timeout=30)


@pytest.mark.parametrize(
    "args, status, out, err",
    [
        (["--version"], 0, "confab version v1.0.14\n", ""),
        (["-V"], 0, "confab version v1.0.14\n", ""),
        (["--nope"], 1, "", "Error: unknown flag: --nope\n"),
        (["--format"], 1, "", "Error: flag needs an argument: --format\n"),
        (["nope"], 1, "", "Error: unknown command \"nope\" for \"confab\"\n"
                          "Run 'confab --help' for usage.\n"),
        (["help", "meeting"], 1, "",
         "Error: user config is empty, please use 'confab auth login'\n"),
        (["completion", "bash"], 1, "",
         "Error: user config is empty, please use 'confab auth login'\n"),
        (["meeting", "--version"], 1, "", "Error: unknown flag: --version\n"),
    ],
    ids=["version", "version-shorthand", "unknown-flag", "flag-without-value", "unknown-command",
         "help-command-needs-a-session", "completion-needs-a-session", "version-on-a-group"],
)
def test_parser_outcomes(folders, args, status, out, err):
    result = run(folders, *args)
    assert (result.returncode, result.stdout, result.stderr) == (status, out, err)


@pytest.mark.parametrize("args", [[], ["--help"]], ids=["bare", "help-flag"])
def test_help_lists_the_groups(folders, args):
    result = run(folders, *args)
    assert (result.returncode, result.stderr) == (0, "")
    lines = result.stdout.splitlines()
    assert lines[0] == "confab CLI — OAuth authorization, API calls"
    assert "  auth        Authentication commands" in lines
    assert "  meeting     about meeting operator cmd" in lines


def test_failure_is_logged_with_the_trace_id(folders):
    run(folders, "--nope")
    today = datetime.date.today().isoformat()
    log = Path(folders["CONFAB_CLI_CONFIG_DIR"], "logs", f"confab-{today}.log").read_text()
    (line,) = log.splitlines()
    datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
    trace_id, rest = line[25:].split("] ", 1)
    assert line[23:25] == " ["
    assert len(trace_id) == 32 and all(c in "0123456789abcdef" for c in trace_id)
    assert rest.startswith("[ERROR] execute.cc:")
    assert rest.endswith(" execute failed: unknown flag: --nope")


def test_context_that_cannot_be_built(folders, tmp_path):
    Path(folders["CONFAB_CLI_CONFIG_DIR"]).write_text("a file")
    result = run(folders, "--version")
    config = folders["CONFAB_CLI_CONFIG_DIR"]
    assert result.returncode == 1
    assert result.stdout == (f"Error: failed to initialize Confab: initial config dir:{config} "
                             f"failed, reason:mkdir {config}: Not a directory\n")
    assert result.stderr == ""
