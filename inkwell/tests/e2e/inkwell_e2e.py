"""Helpers of the inkwell end-to-end tests: the built program run in a clean environment, the
flags that point it at the OCR fake, and the shape of a failed run's standard error."""

from __future__ import annotations

import dataclasses
import os
import subprocess
import sys
from pathlib import Path
from typing import Any, Optional

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "tests" / "fakes"))

from ocr_fake import OcrFake  # noqa: E402

ACCESS_KEY = "AK-test-1"
SECRET_KEY = "SK-test-secret"
PROJECT = "proj-1"


def build_dir() -> Path:
    build = Path(os.environ.get("BUILD_DIR") or REPO / "build" / "default")
    return build if build.is_absolute() else REPO / build


def inkwell_binary() -> Path:
    return build_dir() / "bin" / "inkwell"


def short_bounds_binary() -> Path:
    """The program built for tests with 1 s bounds on connecting and on a stalled transfer."""
    return build_dir() / "inkwell" / "tests" / "inkwell_short_bounds"


@dataclasses.dataclass
class Run:
    status: int
    stdout: str
    stderr: str


def clean_environment(env: Optional[dict[str, str]] = None) -> dict[str, str]:
    """Only PATH, HOME and the given entries, so that no INKWELL_* or proxy variable of the
    caller leaks in."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp")}
    environment.update(env or {})
    return environment


def run_inkwell(*args: str, env: Optional[dict[str, str]] = None, timeout: float = 60,
                program: Optional[Path] = None, stdin: Any = subprocess.DEVNULL) -> Run:
    """Runs the program (or `program`) in a clean environment (clean_environment) with these
    entries."""
    done = subprocess.run([str(program or inkwell_binary()), *args], env=clean_environment(env),
                          capture_output=True, timeout=timeout, stdin=stdin)
    return Run(done.returncode, done.stdout.decode(), done.stderr.decode())


def credentials(fake: OcrFake, project: str = PROJECT) -> list[str]:
    """The global flags that point the program at the fake with the right keys."""
    return ["-e", fake.host, "-p", project, "--ak", ACCESS_KEY, "--sk", SECRET_KEY]


def usage_of(*command: str) -> str:
    """The usage text the parser prints after an error: the command's help without the leading
    description and the blank line after it."""
    help_text = run_inkwell(*command, "--help").stdout
    return help_text.split("\n\n", 1)[1]


def assert_run_failed(done: Run, message: str, *command: str) -> None:
    """A failed run: status 1, nothing on standard output, and on standard error the parser's
    "Error:" line, the command's usage and a blank line, then the message once more."""
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr == f"Error: {message}\n{usage_of(*command)}\n{message}\n"


def assert_answer_failed(done: Run, message: str, *command: str) -> None:
    """A run that failed with the service's answer in its message: as assert_run_failed, but the
    message, which quotes the answer, is shown once."""
    assert (done.status, done.stdout) == (1, "")
    assert done.stderr == f"Error: {message}\n{usage_of(*command)}\n"
