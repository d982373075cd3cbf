"""Key and string methods: get, set, delete, exists, expire, keys, ttl, mget."""

import asyncio
from datetime import timedelta

import pytest


async def test_str_and_bytes_name_the_same_key_and_values_come_back_as_bytes(h):
    assert await h.set("k", "v") is True
    assert await h.get(b"k") == b"v"
    assert await h.set(bytearray(b"\xc3\xa9"), [104, 105]) is True
    assert await h.get("\u00e9") == b"hi"


async def test_get_with_an_int_name_raises_at_the_call(h):
    with pytest.raises(TypeError) as caught:
        h.get(1)
    assert str(caught.value) == "expected str or bytes"


@pytest.mark.parametrize(
    "options, low, high",
    [
        ({"px": 1500}, 1, 1),
        ({"ex": 2, "px": 1500}, 1, 1),
        ({"ex": 5}, 4, 5),
        ({"ex": timedelta(seconds=3)}, 2, 3),
        ({"px": timedelta(seconds=5)}, 4, 5),
        ({"ex": object(), "px": 1000}, 0, 1),
        ({"ex": 0}, -2, -2),
    ],
    ids=["px", "px_wins_over_ex", "ex", "ex_timedelta", "px_timedelta_at_its_length",
         "ex_not_checked_when_px_given", "zero_expires_at_once"],
)
async def test_set_time_to_live(h, options, low, high):
    assert await h.set("k", "v", **options) is True
    assert low <= await h.ttl("k") <= high


@pytest.mark.parametrize(
    "options, exception, message",
    [
        ({"ex": 1.5}, TypeError, "expected int or timedelta for expiration"),
        ({"ex": -1}, TypeError, "expected int or timedelta for expiration"),
        ({"px": "10"}, TypeError, "expected int or timedelta for expiration"),
        ({"ex": timedelta(seconds=-1)}, ValueError, "expiration must be non-negative"),
    ],
    ids=["float", "negative_int", "str", "negative_timedelta"],
)
async def test_set_refuses_bad_expirations_and_stores_nothing(h, options, exception, message):
    with pytest.raises(exception) as caught:
        h.set("k", "v", **options)
    assert str(caught.value) == message
    assert await h.get("k") is None


class Forever:
    def __init__(self, seconds):
        self.seconds = seconds

    def total_seconds(self):
        return self.seconds


@pytest.mark.parametrize("seconds", [float("inf"), float("nan"), 1e30], ids=["inf", "nan", "huge"])
def test_set_refuses_expirations_no_duration_holds(h, seconds):
    with pytest.raises(ValueError) as caught:
        h.set("k", "v", ex=Forever(seconds))
    assert str(caught.value) == "expiration out of range"


async def test_set_conditions(h):
    assert await h.set("k", "v1", nx=True) is True
    assert await h.set("k", "v2", nx=True) is None
    assert await h.get("k") == b"v1"
    assert await h.set("other", "v", xx=True) is None
    assert await h.get("other") is None
    assert await h.set("k", "v3", xx=True) is True
    assert await h.get("k") == b"v3"


async def test_set_replaces_a_value_of_another_kind(h):
    await h.sadd("k", "m")
    assert await h.set("k", "v") is True
    assert await h.get("k") == b"v"


async def test_keys_delete_exists_and_mget(h):
    await h.set("a", "1")
    await h.set("b", "2")
    await h.hset("hash", "f", "v")
    assert sorted(await h.keys()) == [b"a", b"b", b"hash"]
    assert sorted(await h.keys("[ab]")) == [b"a", b"b"]
    assert await h.mget("a", "hash", "missing", b"b") == [b"1", None, None, b"2"]
    assert await h.exists("a", "a", "missing") == 2
    assert await h.delete("a", "missing") == 1
    assert await h.exists("a") == 0


async def test_variadic_methods_without_arguments(h):
    assert await h.mget() == []
    assert await h.delete() == 0
    assert await h.exists() == 0


async def test_variadic_item_failure_runs_nothing(h):
    await h.set("a", "1")
    with pytest.raises(TypeError) as caught:
        h.delete("a", 5)
    assert str(caught.value) == "expected str or bytes"
    assert await h.get("a") == b"1"


async def test_ttl_states(h):
    await h.set("plain", "v")
    await h.set("timed", "v", ex=100)
    assert await h.ttl("missing") == -2
    assert await h.ttl("plain") == -1
    assert 99 <= await h.ttl("timed") <= 100


@pytest.mark.parametrize(
    "time, low, high",
    [(10, 9, 10), (timedelta(seconds=1.9), 0, 1), (timedelta(seconds=-5), -2, -2), (0, -2, -2)],
    ids=["int", "timedelta_cut_to_seconds", "negative_timedelta_is_zero", "zero"],
)
async def test_expire(h, time, low, high):
    await h.set("k", "v")
    assert await h.expire("k", time) is True
    assert low <= await h.ttl("k") <= high


async def test_expire_on_a_missing_key(h):
    assert await h.expire("missing", 10) is False


@pytest.mark.parametrize("time", [-1, 2.5], ids=["negative_int", "float"])
def test_expire_raises_the_missing_total_seconds(h, time):
    with pytest.raises(AttributeError):
        h.expire("k", time)


def test_expire_with_a_non_float_total_seconds(h):
    with pytest.raises(TypeError) as caught:
        h.expire("k", Forever("soon"))
    assert str(caught.value) == "expire time must be int (seconds) or timedelta"


async def test_expired_keys_disappear(h):
    await h.set("k", "v", px=50)
    await asyncio.sleep(0.15)
    assert await h.get("k") is None
    assert await h.keys() == []


def test_sets_that_run_out_of_memory_leave_no_key_behind(run_starved):
    """Sets of new keys while memory runs out: a set that fails stores nothing, neither the key
    nor an empty value, and every set that succeeded reads back whole. The store is first filled
    so that the new keys fit its table as it stands: a table that must grow cannot grow here."""
    done = run_starved(
        """
        import asyncio
        import resource
        import _halyard

        async def main():
            h = _halyard.Halyard()
            for n in range(200_000):
                await h.set(f"warm:{n}", "x" * 100)
            names = [f"key:{n:08d}" for n in range(25_000)]
            stored = [False] * len(names)
            starve(2 << 20)
            for at, name in enumerate(names):
                try:
                    await h.set(name, "y" * 100)
                    stored[at] = True
                except BaseException:
                    pass
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY,) * 2)
            failed = stored.count(False)
            left = [name for name, ok in zip(names, stored) if not ok and await h.exists(name)]
            lost = [name for name, ok in zip(names, stored) if ok and await h.get(name) != b"y" * 100]
            print(failed > 0, left, lost)

        asyncio.run(main())
        """
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True [] []\n"
