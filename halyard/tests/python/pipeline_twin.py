"""Runs a pipeline entry and the method of the same name on two stores filled alike.

An outcome is ("value", value) or ("error", exception class, text), so an entry's exception
object and the exception the method raises compare the same way.
"""

import _halyard


def outcome_of_entry(value):
    if isinstance(value, BaseException):
        return ("error", type(value), str(value))
    return ("value", value)


async def outcome_of_call(call):
    try:
        return ("value", await call())
    except Exception as error:  # the outcome carries the class, so nothing is hidden
        return ("error", type(error), str(error))


async def fill(h):
    """One key of each kind, and a stream with a group whose consumer c1 has two pending
    entries."""
    await h.set("str", "v")
    await h.set("n", "10")
    await h.hset("h", mapping={"f1": "1", "f2": "2"})
    await h.sadd("s", "a", "b", "c")
    await h.zadd("z", {"a": 1, "b": 2, "c": 3})
    await h.rpush("l", "a", "b", "c", "b")
    for i in range(1, 5):
        await h.xadd("st", {"f": f"v{i}"}, id=f"{i}-0")
    await h.xgroup_create("st", "g", id="0")
    await h.xreadgroup("g", "c1", {"st": ">"}, count=2)


# Commands whose lists come in the store's hash order, which differs between two stores.
STORE_ORDER = {"keys", "hvals"}


def in_any_order(outcome):
    kind, *rest = outcome
    return ("value", sorted(rest[0])) if kind == "value" else outcome


async def twin_outcomes(name, args=(), kwargs=None, then=None, setup=fill):
    """The entry's outcome on one store and the method's on the other, each followed by the
    method read `then` (name, args) when given. Lists in the store's hash order are sorted."""
    kwargs = kwargs or {}
    batch, direct = _halyard.Halyard(), _halyard.Halyard()
    await setup(batch)
    await setup(direct)
    [entry] = await batch.execute_pipeline([(name, tuple(args), kwargs)])
    outcomes = [[outcome_of_entry(entry)],
                [await outcome_of_call(lambda: getattr(direct, name)(*args, **kwargs))]]
    if name in STORE_ORDER:
        outcomes = [[in_any_order(side[0])] for side in outcomes]
    if then is not None:
        read_name, read_args = then
        for side, h in zip(outcomes, (batch, direct)):
            side.append(await outcome_of_call(lambda: getattr(h, read_name)(*read_args)))
    return outcomes


def case_ids(table):
    """Test ids for a case table: each row's command name and position."""
    return [f"{row[0]}-{i}" for i, row in enumerate(table)]


async def expect_same_as_method(name, args, kwargs, then, setup=fill):
    entry, method = await twin_outcomes(name, args, kwargs, then, setup)
    assert entry == method


async def expect_own_rule(name, args, kwargs, expected, then=None, after=None, setup=fill):
    """The entry's outcome is `expected`, and the read `then` afterwards gives `after`."""
    [entry, *read], _ = await twin_outcomes(name, args, kwargs, then, setup)
    assert entry == expected
    if then is not None:
        assert read == [after]
