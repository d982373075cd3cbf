"""Arguments that Python code changes while a call converts them.

A conversion may run caller code (`__len__`, `__iter__`, `__index__`, `__float__`). A bytearray
key resized by the conversion of a later argument must still be read as it was when it was
converted (its bytes would otherwise be read after they were freed: the sanitizer build reports
that at once), and a dict or sequence changed while it is read fails with RuntimeError, except
xadd's fields, whose change is an internal fault.
"""

import pytest


def resize(key):
    """Moves the bytearray's contents to a new, larger buffer and frees the old one."""
    del key[:]
    key.extend(bytes(1 << 20))


class HookedV:
    """The sequence of ints b"v" (also the float 1.0) that runs `hook` when it is measured."""

    def __init__(self, hook):
        self.hook = hook

    def __len__(self):
        self.hook()
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError(index)
        return ord("v")

    def __float__(self):
        self.hook()
        return 1.0


class HookedIterV(HookedV):
    """The same, running `hook` when it is iterated instead."""

    def __len__(self):
        return 1

    def __iter__(self):
        self.hook()
        return iter([ord("v")])


class HookedIndex:
    def __init__(self, hook):
        self.hook = hook

    def __index__(self):
        self.hook()
        return ord("v")


HOOKS = {
    "len": lambda key: HookedV(lambda: resize(key)),
    "iter": lambda key: HookedIterV(lambda: resize(key)),
    "index": lambda key: (HookedIndex(lambda: resize(key)),),
}

SCRIPT_SET = "return redis.call('SET', KEYS[1], ARGV[1])"

# (id, call(h, key, later argument), whether the call leaves the key in the store)
CALLS = [
    ("set", lambda h, k, v: h.set(k, v), True),
    ("hset", lambda h, k, v: h.hset(k, "f", v), True),
    ("hset mapping", lambda h, k, v: h.hset(k, mapping={"f": v}), True),
    ("hget", lambda h, k, v: h.hget(k, v), False),
    ("hexists", lambda h, k, v: h.hexists(k, v), False),
    ("hdel", lambda h, k, v: h.hdel(k, v), False),
    ("hincrby", lambda h, k, v: h.hincrby(k, v), True),
    ("sadd", lambda h, k, v: h.sadd(k, v), True),
    ("srem", lambda h, k, v: h.srem(k, v), False),
    ("sismember", lambda h, k, v: h.sismember(k, v), False),
    ("lpush", lambda h, k, v: h.lpush(k, v), True),
    ("rpush", lambda h, k, v: h.rpush(k, v), True),
    ("lrem", lambda h, k, v: h.lrem(k, 0, v), False),
    ("linsert", lambda h, k, v: h.linsert(k, "BEFORE", "p", v), False),
    ("lmove", lambda h, k, v: h.lmove(k, v), False),
    ("rpoplpush", lambda h, k, v: h.rpoplpush(k, v), False),
    ("zadd", lambda h, k, v: h.zadd(k, {v: 1}), True),
    ("zrem", lambda h, k, v: h.zrem(k, v), False),
    ("zscore", lambda h, k, v: h.zscore(k, v), False),
    ("xadd", lambda h, k, v: h.xadd(k, {"f": v}), True),
    ("mget", lambda h, k, v: h.mget(k, v), False),
    ("exists", lambda h, k, v: h.exists(k, v), False),
    ("eval", lambda h, k, v: h.eval(SCRIPT_SET, 1, k, v), True),
]


@pytest.mark.parametrize("hook", list(HOOKS), ids=list(HOOKS))
@pytest.mark.parametrize("call, stored", [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
async def test_bytearray_key_resized_by_a_later_argument_is_read_as_converted(
        h, call, stored, hook):
    key = bytearray(b"the-key-" * 8)
    original = bytes(key)
    await call(h, key, HOOKS[hook](key))
    assert len(key) == 1 << 20, "the later argument's conversion did not run"
    assert await h.keys() == ([original] if stored else [])


def swap_own_key(mapping):
    """Replaces the key "a" by a new one, keeping the size."""
    if "a" in mapping:
        del mapping["a"]
        mapping["new"] = "w"


def changing_dict(change):
    mapping = {}
    mapping["a"] = HookedV(lambda: change(mapping))
    mapping["other"] = "x"
    return mapping


def changing_list():
    keys = []
    keys.extend([HookedV(keys.clear), "k"])
    return keys


SIZE_CHANGED = "dictionary changed size during iteration"
KEYS_CHANGED = "dictionary keys changed during iteration"
SEQUENCE_CHANGED = "sequence changed size during iteration"

CHANGES = [
    ("hset mapping", lambda h: h.hset("k", mapping=changing_dict(dict.clear)), SIZE_CHANGED),
    ("hset keys swapped", lambda h: h.hset("k", mapping=changing_dict(swap_own_key)), KEYS_CHANGED),
    ("blpop keys", lambda h: h.blpop(changing_list(), 1), SEQUENCE_CHANGED),
    ("subscribe_channels", lambda h: h.subscribe_channels(1, changing_list()), SEQUENCE_CHANGED),
]


@pytest.mark.parametrize("call, message", [c[1:] for c in CHANGES], ids=[c[0] for c in CHANGES])
async def test_container_changed_during_its_conversion_is_a_runtime_error(h, call, message):
    with pytest.raises(RuntimeError) as caught:
        call(h)
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == message
    assert await h.keys() == []


FIELD_CHANGES = [
    ("xadd fields", lambda h: h.xadd("k", changing_dict(dict.clear)), SIZE_CHANGED),
    ("xadd fields swapped", lambda h: h.xadd("k", changing_dict(swap_own_key)), KEYS_CHANGED),
]


@pytest.mark.parametrize("call, message", [c[1:] for c in FIELD_CHANGES],
                         ids=[c[0] for c in FIELD_CHANGES])
async def test_xadd_fields_changed_during_their_conversion_are_an_internal_fault(h, call, message):
    with pytest.raises(BaseException) as caught:
        call(h)
    assert type(caught.value).__name__ == "InternalFault"
    assert not isinstance(caught.value, Exception)
    assert str(caught.value) == message
    assert await h.keys() == []
