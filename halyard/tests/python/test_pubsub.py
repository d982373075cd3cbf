"""Pub/sub methods: publishing, the registry queries, subscriber ids and subscriptions."""

import pytest


async def test_subscribe_answers_each_name_with_the_running_count(h):
    sid = h._new_subscriber()
    assert await h.subscribe_channels(sid, [b"a", b"b"]) == [(b"a", 1), (b"b", 2)]
    assert await h.psubscribe_patterns(sid, [b"n*"]) == [(b"n*", 3)]
    assert await h.subscribe_channels(sid, [b"c", b"c"]) == [(b"c", 4), (b"c", 4)]


async def test_unsubscribe_with_an_empty_list_removes_every_channel(h):
    sid = h._new_subscriber()
    other = h._new_subscriber()
    await h.subscribe_channels(sid, [b"mine", b"shared"])
    await h.subscribe_channels(other, [b"shared"])
    await h.psubscribe_patterns(sid, [b"p*"])
    removed = await h.unsubscribe_channels(sid, [])
    assert sorted(name for name, _ in removed) == [b"mine", b"shared"]
    assert removed[-1][1] == 1  # only the pattern is left
    assert await h.pubsub_channels() == [b"shared"]
    assert await h.punsubscribe_patterns(sid, []) == [(b"p*", 0)]
    assert await h.pubsub_numpat() == 0


async def test_unsubscribe_of_an_unknown_name_keeps_the_count(h):
    sid = h._new_subscriber()
    await h.subscribe_channels(sid, [b"a"])
    assert await h.unsubscribe_channels(sid, [b"never"]) == [(b"never", 1)]
    assert await h.punsubscribe_patterns(sid, [b"x*"]) == [(b"x*", 1)]
    assert await h.pubsub_numsub([b"a"]) == [(b"a", 1)]


async def test_publish_counts_channel_and_pattern_subscriptions(h):
    assert await h.publish("news", "nobody") == 0
    first, second = h._new_subscriber(), h._new_subscriber()
    await h.subscribe_channels(first, [b"news"])
    await h.subscribe_channels(second, [b"news"])
    await h.psubscribe_patterns(first, [b"n*"])
    assert await h.publish(b"news", b"hello") == 3
    assert await h.publish("nothing", "x") == 1
    assert await h.publish("other", "x") == 0


async def test_registry_queries(h):
    assert await h.pubsub_numpat() == 0
    assert await h.pubsub_channels() == []
    sid = h._new_subscriber()
    await h.subscribe_channels(sid, [b"b", bytearray(b"ab"), b"a"])
    await h.psubscribe_patterns(sid, [b"a*", b"z*"])
    await h.psubscribe_patterns(h._new_subscriber(), [b"a*"])
    assert await h.pubsub_channels() == [b"a", b"ab", b"b"]
    assert await h.pubsub_channels(None) == [b"a", b"ab", b"b"]
    assert await h.pubsub_channels(b"a*") == [b"a", b"ab"]
    assert await h.pubsub_channels(pattern=[97, 42]) == [b"a", b"ab"]
    assert await h.pubsub_numsub([b"a", b"abc", b"a"]) == [(b"a", 1), (b"abc", 0), (b"a", 1)]
    assert await h.pubsub_numsub((b"zoo",)) == [(b"zoo", 0)]
    assert await h.pubsub_numpat() == 3


def test_new_subscriber_gives_plain_increasing_ints(h):
    assert h._new_subscriber() == 0
    assert h._new_subscriber() == 1
    assert type(h._new_subscriber()) is int


@pytest.mark.parametrize("method", ["_new_subscriber", "pubsub_numpat"])
def test_no_argument_methods_refuse_arguments(h, method):
    with pytest.raises(TypeError):
        getattr(h, method)(1)


STR_REFUSED = "cannot convert a str to a sequence"


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda h: h.pubsub_channels("a*"), "argument 'pattern': " + STR_REFUSED),
        (lambda h: h.pubsub_numsub("a"), "argument 'channels': " + STR_REFUSED),
        (lambda h: h.pubsub_numsub([b"a", "b"]), "argument 'channels': " + STR_REFUSED),
        (lambda h: h.subscribe_channels(0, "a"), "argument 'channels': " + STR_REFUSED),
        (lambda h: h.psubscribe_patterns(0, ["a*"]), "argument 'patterns': " + STR_REFUSED),
        (
            lambda h: h.unsubscribe_channels(0, 5),
            "argument 'channels': 'int' object cannot be converted to 'Sequence'",
        ),
        (
            lambda h: h.punsubscribe_patterns(0, [5]),
            "argument 'patterns': 'int' object cannot be converted to 'Sequence'",
        ),
        (
            lambda h: h.subscribe_channels("0", [b"a"]),
            "argument 'subscriber_id': 'str' object cannot be interpreted as an integer",
        ),
    ],
    ids=[
        "str-pattern",
        "str-channels",
        "str-item",
        "subscribe-str",
        "psubscribe-str-item",
        "int-names",
        "int-item",
        "str-id",
    ],
)
def test_name_arguments_refuse_str_and_non_sequences(h, call, text):
    with pytest.raises(TypeError) as raised:
        call(h)
    assert str(raised.value) == text


async def test_a_refused_argument_registers_nothing(h):
    with pytest.raises(TypeError):
        h.subscribe_channels(0, [b"a", "b"])
    assert await h.pubsub_channels() == []


def test_negative_subscriber_id_overflows(h):
    with pytest.raises(OverflowError):
        h.subscribe_channels(-1, [b"a"])


def test_publish_refuses_non_bytes(h):
    with pytest.raises(TypeError) as raised:
        h.publish("c", 1.5)
    assert str(raised.value) == "expected str or bytes"
