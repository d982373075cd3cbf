"""The suites' own set-up (the root conftest.py): a run leaves nothing in the system's temporary
folder."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


# One process, and worker processes side by side as `make test` runs the suites.
@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one-process", "side-by-side"])
def test_a_run_leaves_nothing_in_the_temporary_folder(tmp_path, workers):
    system_temp = tmp_path / "system temp"
    system_temp.mkdir()
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *workers,
         str(Path(__file__).with_name("writes_in_tmp_path.py"))],
        cwd=ROOT, env={**os.environ, "TMPDIR": str(system_temp)}, capture_output=True,
        text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "1 passed" in done.stdout
    assert os.listdir(system_temp) == []
