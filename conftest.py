"""Loaded first by every suite: the module under test is the build's, whatever lies in the
working folder.

`python -m pytest`, like `python -c`, puts the working folder at the head of the import path,
and an editable install (`pip install -e .`) leaves a `_halyard` library at the root; it would be
imported ahead of the build's module. The build folder is $BUILD_DIR, else build/default; its
python folder goes first on the import path, and on PYTHONPATH for the interpreters the tests
start, which PYTHONSAFEPATH keeps from putting their working folder ahead of it.

A run leaves nothing in the system's temporary folder: its tmp_path folders go in one folder of
its own, removed at its end.
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

_BUILD = Path(os.environ.get("BUILD_DIR") or Path(__file__).resolve().parent / "build" / "default")
_MODULE_FOLDER = str(_BUILD.resolve() / "python")

sys.path.insert(0, _MODULE_FOLDER)
_inherited = os.environ.get("PYTHONPATH", "")
if _inherited.split(os.pathsep)[0] != _MODULE_FOLDER:
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [_MODULE_FOLDER, _inherited]))
os.environ["PYTHONSAFEPATH"] = "1"


# A run's temporary folders (tmp_path) go in one folder made for the run and removed after it,
# instead of the folders of the user's last few runs that would stay in the system's temporary
# folder.
_RUN_TEMP = pytest.StashKey[str]()


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    if config.option.basetemp is None:
        config.option.basetemp = config.stash[_RUN_TEMP] = tempfile.mkdtemp(prefix="pytest-run-")


def pytest_unconfigure(config):
    if _RUN_TEMP in config.stash:
        shutil.rmtree(config.stash[_RUN_TEMP])
