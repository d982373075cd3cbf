"""Shared fixtures for the _halyard suites.

The module is found through PYTHONPATH (the build folder's python directory). Host-side
stand-ins: the package `halyard` with a `NoScriptError` class, written to a temporary path,
and an interpreter in which `redis.exceptions` cannot be imported.
"""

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
