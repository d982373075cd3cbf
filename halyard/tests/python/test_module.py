"""The module's contents, the two classes and their fixed properties."""

import asyncio
import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _halyard
from _halyard import Halyard, ResolvedFuture


def test_module_lists_its_classes_in_order_and_has_an_empty_docstring():
    assert _halyard.__all__ == ["Halyard", "ResolvedFuture"]
    assert _halyard.__doc__ == ""


def test_module_under_test_is_the_builds_whatever_lies_in_the_working_folder():
    root = Path(__file__).resolve().parents[3]
    build = Path(os.environ.get("BUILD_DIR") or root / "build" / "default").resolve()
    assert Path(_halyard.__file__).resolve().parent == build / "python"


def test_import_raises_no_warning():
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c", "import _halyard"],
        capture_output=True,
        text=True,
        env=dict(os.environ),
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""


def test_classes_carry_the_module_name_and_plain_qualified_names():
    assert Halyard.__module__ == "_halyard"
    assert Halyard.__qualname__ == "Halyard"
    assert ResolvedFuture.__qualname__ == "ResolvedFuture"


def test_text_signatures():
    assert str(inspect.signature(Halyard)) == "(persistence_path=None)"
    assert Halyard.__doc__ == ""
    assert Halyard.get.__text_signature__ == "($self, name)"
    assert Halyard.set.__text_signature__ == (
        "($self, name, value, ex=None, px=None, nx=False, xx=False)"
    )
    assert Halyard.hdel.__text_signature__ == "($self, name, *keys)"
    assert Halyard.get.__doc__.startswith("GET command matching redis.asyncio.Redis.get() signature.")
    assert Halyard.delete.__doc__.startswith(
        "DEL command matching redis.asyncio.Redis.delete() signature."
    )


@pytest.mark.parametrize("cls", [Halyard, ResolvedFuture], ids=["Halyard", "ResolvedFuture"])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_instances_have_no_dict_and_no_weak_references(h):
    with pytest.raises(AttributeError):
        h.extra = 1
    with pytest.raises(TypeError):
        import weakref

        weakref.ref(h)


def test_resolved_future_cannot_be_made_from_python():
    with pytest.raises(TypeError):
        ResolvedFuture()


@pytest.mark.parametrize(
    "argument, expected",
    [((), None), ((None,), None), (("data/store.dat",), "data/store.dat")],
    ids=["absent", "none", "text"],
)
def test_persistence_path_is_a_plain_value(argument, expected):
    assert Halyard(*argument).persistence_path == expected


def test_persistence_path_is_read_only(h):
    with pytest.raises(AttributeError):
        h.persistence_path = "x"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Halyard(b"path"), "argument 'persistence_path': 'bytes' object is not an instance of 'str'"),
        (lambda: Halyard(persistence_path=3), "argument 'persistence_path': 'int' object is not an instance of 'str'"),
        (lambda: Halyard("a", "b"), "Halyard.__new__() takes from 0 to 1 positional arguments but 2 were given"),
        (lambda: Halyard(path="a"), "Halyard.__new__() got an unexpected keyword argument 'path'"),
    ],
    ids=["bytes", "int", "two_arguments", "unknown_keyword"],
)
def test_constructor_argument_errors(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


def test_data_methods_return_resolved_futures(h):
    future = h.get("k")
    assert type(future) is ResolvedFuture
    assert asyncio.iscoroutine(future) is False
    assert inspect.isawaitable(future)


@pytest.mark.parametrize("method", ["_aclose", "_close"])
async def test_close_awaits_none_and_keeps_the_data(h, method):
    await h.set("k", "v")
    future = getattr(h, method)()
    assert type(future) is ResolvedFuture
    assert await future is None
    assert await getattr(h, method)() is None
    assert await h.get("k") == b"v"
    assert await h.set("k2", "v2") is True
    with pytest.raises(TypeError):
        getattr(h, method)(1)


def test_close_names_share_one_text_signature():
    assert Halyard._aclose.__text_signature__ == "($self)"
    assert Halyard._close.__text_signature__ == "($self)"


def test_a_second_execution_reuses_the_type_objects(monkeypatch):
    import importlib

    monkeypatch.delitem(sys.modules, "_halyard")
    again = importlib.import_module("_halyard")
    assert again is not _halyard
    assert again.Halyard is Halyard
    assert again.ResolvedFuture is ResolvedFuture
    assert again.__all__ == ["Halyard", "ResolvedFuture"]
