"""The suites' own set-up (the root conftest.py): a run leaves nothing in the system's temporary
folder."""

import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_a_run_leaves_nothing_in_the_temporary_folder(tmp_path):
    system_temp = tmp_path / "system temp"
    system_temp.mkdir()
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
         str(Path(__file__).with_name("writes_in_tmp_path.py"))],
        cwd=ROOT, env={**os.environ, "TMPDIR": str(system_temp)}, capture_output=True,
        text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "1 passed" in done.stdout
    assert os.listdir(system_temp) == []
