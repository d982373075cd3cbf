"""A benchmark case's figures beside those of another build. When HALYARD_BENCH_BEFORE names a
folder holding another build's _halyard module, each case runs once against that module and once
against this build's, in fresh processes, and each figure line shows both; without it, one
column as before."""

from __future__ import annotations

import glob
import json
import os
import subprocess
import sys
from typing import Callable

LABEL = 52
COLUMN = 20
TARGET = 10


def before_folder() -> str | None:
    """The folder of the build to compare with, or None; a folder without the module is an
    error, lest the cases run against whatever module the path finds."""
    folder = os.environ.get("HALYARD_BENCH_BEFORE")
    if not folder:
        return None
    if not glob.glob(os.path.join(glob.escape(folder), "_halyard*.so")):
        sys.exit(f"HALYARD_BENCH_BEFORE: no _halyard module in {folder}")
    return folder


def build_environments() -> list[dict | None]:
    """The environment of each build's process: this build's (None, the bench's own), then the
    before build's where one is given, which differs only in the module path."""
    folder = before_folder()
    if folder is None:
        return [None]
    return [None, dict(os.environ, PYTHONPATH=folder)]


def run_case(args: list[str], before_first: bool = True) -> list[dict]:
    """The figures of a case's process (`args` after the interpreter; it prints them as JSON):
    this build's, then the before build's where one is given. The before run goes first unless
    `before_first` is false (a case run in rounds alternates it, so that neither build always
    meets the machine as the other left it)."""
    def figures(env: dict | None) -> dict:
        done = subprocess.run([sys.executable, *args], check=True, stdout=subprocess.PIPE,
                              text=True, env=env)
        return json.loads(done.stdout)

    environments = build_environments()
    order = environments[::-1] if before_first else environments
    outcomes = {id(env): figures(env) for env in order}
    return [outcomes[id(env)] for env in environments]


def header() -> None:
    """The line naming the two columns, where there are two."""
    folder = before_folder()
    if folder is not None:
        print(f"{'':<{LABEL + 2}}{'this build':>{COLUMN}}   before: {folder}")


def row(label: str, outcomes: list[dict], text: Callable[[dict], str], target: str = "") -> None:
    """A figure line: the label, then text(outcome) for each outcome, then the target. With one
    outcome, the text stands as it comes (its own padding included); with two, each is aligned
    to the right of a column."""
    end = f"{target:>{TARGET}}" if target else ""
    if len(outcomes) == 1:
        print(f"{label:<{LABEL}}{text(outcomes[0])}{end}")
        return
    this, before = (text(outcome).strip() for outcome in outcomes)
    print(f"{label:<{LABEL + 2}}{this:>{COLUMN}}   {before:>{COLUMN}}{end}")
