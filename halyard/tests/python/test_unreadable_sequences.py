"""Arguments that pass for sequences but cannot be read item by item.

A multi-dimensional memoryview reports a length but hands out no items, and a sequence whose
`__len__` overstates ends before the length it reported. The byte-sequence readers of ids,
channels and patterns refuse both with their TypeError for what is not a sequence (named after
the parameter where the binding names it); nothing is stored or subscribed.
"""

import pytest

from _halyard import Halyard


def two_dimensional():
    return memoryview(b"ab").cast("B", (1, 2))


class Overstating:
    """A sequence of the given items that claims one more."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items) + 1

    def __getitem__(self, index):
        return self.items[index]


NO_ID = "'memoryview' object is not an instance of 'Sequence'"


def not_a_sequence(parameter, kind):
    return f"argument '{parameter}': '{kind}' object cannot be converted to 'Sequence'"


CASES = [
    ("xdel id", lambda h: h.xdel("s", two_dimensional()), NO_ID),
    ("xack id", lambda h: h.xack("s", "g", two_dimensional()), NO_ID),
    ("xclaim id", lambda h: h.xclaim("s", "g", "c", 0, [two_dimensional()]), NO_ID),
    ("xclaim message_ids", lambda h: h.xclaim("s", "g", "c", 0, two_dimensional()), NO_ID),
    ("subscribe_channels list", lambda h: h.subscribe_channels(0, two_dimensional()),
     not_a_sequence("channels", "memoryview")),
    ("subscribe_channels item", lambda h: h.subscribe_channels(0, [two_dimensional()]),
     not_a_sequence("channels", "memoryview")),
    ("pubsub_numsub list", lambda h: h.pubsub_numsub(two_dimensional()),
     not_a_sequence("channels", "memoryview")),
    ("pubsub_channels pattern", lambda h: h.pubsub_channels(two_dimensional()),
     not_a_sequence("pattern", "memoryview")),
    ("pubsub_channels overstated pattern", lambda h: h.pubsub_channels(Overstating(42)),
     not_a_sequence("pattern", "Overstating")),
    ("pubsub_numsub overstated list", lambda h: h.pubsub_numsub(Overstating(b"c")),
     not_a_sequence("channels", "Overstating")),
    ("pubsub_numsub overstated item", lambda h: h.pubsub_numsub([Overstating(99)]),
     not_a_sequence("channels", "Overstating")),
    ("psubscribe_patterns overstated list",
     lambda h: h.psubscribe_patterns(0, Overstating(b"p*")),
     not_a_sequence("patterns", "Overstating")),
]


@pytest.mark.parametrize("call, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
async def test_an_unreadable_sequence_is_a_type_error(call, message):
    h = Halyard()
    await h.xadd("s", {"f": "v"}, id="1-1")
    await h.xgroup_create("s", "g", id="0")
    with pytest.raises(TypeError) as caught:
        call(h)
    assert type(caught.value) is TypeError
    assert str(caught.value) == message
    assert await h.xlen("s") == 1
    assert await h.xpending("s", "g") == {
        "pending": 0, "min": None, "max": None, "consumers": []}
    assert await h.pubsub_numpat() == 0
    assert await h.pubsub_numsub([b"c"]) == [(b"c", 0)]
