"""Store errors raised as the host's ResponseError, or as a plain Exception without it."""

import pytest
import redis.exceptions

WRONGTYPE = "WRONGTYPE Operation against a key holding the wrong kind of value"


async def raise_wrongtype(h):
    await h.sadd("k", "m")
    h.hget("k", "f")


async def test_response_error_of_the_host(h):
    with pytest.raises(redis.exceptions.ResponseError) as caught:
        await raise_wrongtype(h)
    assert type(caught.value) is redis.exceptions.ResponseError
    assert caught.value.args == (WRONGTYPE,)


async def test_plain_exception_when_redis_exceptions_cannot_be_imported(h, without_redis_exceptions):
    with pytest.raises(Exception) as caught:
        await raise_wrongtype(h)
    assert type(caught.value) is Exception
    assert str(caught.value) == WRONGTYPE


@pytest.mark.parametrize("replacement", ["not a class", None, 42], ids=["str", "none", "int"])
async def test_plain_exception_when_response_error_is_not_a_class(h, monkeypatch, replacement):
    monkeypatch.setattr(redis.exceptions, "ResponseError", replacement)
    with pytest.raises(Exception) as caught:
        await raise_wrongtype(h)
    assert type(caught.value) is Exception
    assert str(caught.value) == WRONGTYPE


async def test_plain_exception_when_response_error_is_missing(h, monkeypatch):
    monkeypatch.delattr(redis.exceptions, "ResponseError")
    with pytest.raises(Exception) as caught:
        await raise_wrongtype(h)
    assert type(caught.value) is Exception


async def test_a_failing_constructor_raises_its_own_error(h, monkeypatch):
    class Refusing(Exception):
        def __init__(self, text):
            raise KeyError("refused " + text[:9])

    monkeypatch.setattr(redis.exceptions, "ResponseError", Refusing)
    with pytest.raises(KeyError) as caught:
        await raise_wrongtype(h)
    assert caught.value.args == ("refused WRONGTYPE",)


async def test_a_subclass_stands_in_for_the_class(h, monkeypatch):
    class Custom(redis.exceptions.ResponseError):
        pass

    monkeypatch.setattr(redis.exceptions, "ResponseError", Custom)
    with pytest.raises(Custom):
        await raise_wrongtype(h)


def test_internal_faults_are_not_caught_by_except_exception(run_starved):
    done = run_starved(
        """
        import _halyard
        h = _halyard.Halyard()
        value = b"x" * (64 << 20)
        starve(16 << 20)
        try:
            try:
                h.set("k", value)
            except Exception:
                print("caught as Exception")
        except BaseException as fault:
            print(type(fault).__qualname__, isinstance(fault, Exception), fault)
        """
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "InternalFault False std::bad_alloc\n"
