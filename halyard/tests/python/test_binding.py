"""The method entry: argument binding texts, typed parameters and the check of `self`."""

import pytest

from _halyard import Halyard


@pytest.mark.parametrize(
    "call, exception, message",
    [
        (lambda h: h.get(), TypeError, "Halyard.get() missing 1 required positional argument: 'name'"),
        (lambda h: h.hget(), TypeError,
         "Halyard.hget() missing 2 required positional arguments: 'name' and 'key'"),
        (lambda h: h.hget(key="f"), TypeError,
         "Halyard.hget() missing 1 required positional argument: 'name'"),
        (lambda h: h.get("a", "b"), TypeError,
         "Halyard.get() takes 1 positional arguments but 2 were given"),
        (lambda h: h.set("k", "v", None, None, False, False, 1), TypeError,
         "Halyard.set() takes from 2 to 6 positional arguments but 7 were given"),
        (lambda h: h.get(nam="k"), TypeError, "Halyard.get() got an unexpected keyword argument 'nam'"),
        (lambda h: h.get(**{"n\udc80": "k"}), TypeError,
         "Halyard.get() got an unexpected keyword argument 'n\udc80'"),
        (lambda h: h.hdel("k", keys="f"), TypeError,
         "Halyard.hdel() got an unexpected keyword argument 'keys'"),
        (lambda h: h.set("k", "v", value="w"), TypeError,
         "Halyard.set() got multiple values for argument 'value'"),
        (lambda h: h.set("k", "v", nx=1), TypeError,
         "argument 'nx': 'int' object is not an instance of 'bool'"),
        (lambda h: h.set("k", "v", xx=None), TypeError,
         "argument 'xx': 'None' is not an instance of 'bool'"),
        (lambda h: h.hincrby("k", "f", "1"), TypeError,
         "argument 'amount': 'str' object cannot be interpreted as an integer"),
        (lambda h: h.hincrby("k", "f", None), TypeError,
         "argument 'amount': 'NoneType' object cannot be interpreted as an integer"),
        (lambda h: h.hincrby("k", "f", 2**63), OverflowError, "int too big to convert"),
        (lambda h: h.hset("k", mapping=[("f", "v")]), TypeError,
         "argument 'mapping': 'list' object is not an instance of 'dict'"),
        (lambda h: h.keys(None), TypeError, "argument 'pattern': 'None' is not an instance of 'str'"),
        (lambda h: h.keys(b"*"), TypeError, "argument 'pattern': 'bytes' object is not an instance of 'str'"),
        (lambda h: h.get(3), TypeError, "expected str or bytes"),
    ],
    ids=[
        "missing_one", "missing_two", "missing_after_keyword", "too_many", "too_many_with_defaults",
        "unexpected_keyword", "unexpected_keyword_with_a_surrogate", "variadic_is_not_a_keyword", "multiple_values", "bool_given_int",
        "bool_given_none", "int_given_str", "int_given_none", "int_overflow", "dict_given_list",
        "str_given_none", "str_given_bytes", "converter_text_has_no_argument_name",
    ],
)
def test_argument_errors(h, call, exception, message):
    with pytest.raises(exception) as caught:
        call(h)
    assert type(caught.value) is exception
    assert str(caught.value) == message


def test_typed_parameter_failure_keeps_its_cause(h):
    with pytest.raises(TypeError) as caught:
        h.set("k", "v", nx=1)
    assert type(caught.value.__cause__) is TypeError
    assert str(caught.value.__cause__) == "'int' object is not an instance of 'bool'"


def test_overflow_is_not_wrapped(h):
    with pytest.raises(OverflowError) as caught:
        h.hincrby("k", "f", -(2**63) - 1)
    assert caught.value.__cause__ is None


async def test_none_for_an_optional_parameter_counts_as_absent(h):
    assert await h.set("k", "v", ex=None, px=None) is True
    assert await h.ttl("k") == -1
    assert await h.hset("h", "f", "v", mapping=None) == 1


async def test_every_parameter_may_be_given_by_keyword(h):
    assert await h.set(value="v", name="k", nx=True) is True
    assert await h.hincrby(amount=5, key="f", name="h") == 5


@pytest.mark.parametrize("method", ["get", "hgetall", "smembers"])
def test_foreign_self_is_refused(method):
    with pytest.raises(TypeError) as caught:
        getattr(Halyard, method)(object(), "k")
    # The interpreter's method descriptor checks `self` before the method entry runs.
    assert str(caught.value) == (
        f"descriptor '{method}' for '_halyard.Halyard' objects doesn't apply to a 'object' object"
    )


def test_errors_are_raised_by_the_call_not_the_await(h):
    with pytest.raises(TypeError):
        h.get(3)
