"""Shared fixtures for the _halyard suites.

The module is found through PYTHONPATH (the build folder's python directory). Host-side
stand-ins: the package `halyard` with a `NoScriptError` class, written to a temporary path,
an interpreter in which `redis.exceptions` cannot be imported, and a child interpreter whose
address space can be capped so that the module's allocations fail.
"""

import os
import subprocess
import sys
import textwrap

import pytest

import _halyard


@pytest.fixture
def h():
    return _halyard.Halyard()


@pytest.fixture
def without_redis_exceptions(monkeypatch):
    """Makes `import redis.exceptions` fail for the length of the test."""
    monkeypatch.setitem(sys.modules, "redis.exceptions", None)


@pytest.fixture
def halyard_package(tmp_path, monkeypatch):
    """A package `halyard` on a temporary path whose NoScriptError the module may look up."""
    package = tmp_path / "halyard"
    package.mkdir()
    (package / "__init__.py").write_text(
        textwrap.dedent(
            """\
            class NoScriptError(Exception):
                pass
            """
        )
    )
    monkeypatch.syspath_prepend(str(tmp_path))
    monkeypatch.delitem(sys.modules, "halyard", raising=False)
    import halyard

    yield halyard
    sys.modules.pop("halyard", None)


STARVE = """\
import resource


def starve(headroom):
    \"\"\"Caps the address space at what is in use now plus `headroom` bytes.\"\"\"
    with open("/proc/self/statm") as statm:
        in_use = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (in_use + headroom, resource.RLIM_INFINITY))
"""


@pytest.fixture
def run_starved(tmp_path):
    """Runs code in a new interpreter in `tmp_path`, where `starve(headroom)` is defined."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's allocator needs more address space than any cap leaves")

    def run(code):
        return subprocess.run(
            [sys.executable, "-c", STARVE + textwrap.dedent(code)],
            cwd=tmp_path, env=os.environ.copy(), capture_output=True, text=True, timeout=60,
        )

    return run
