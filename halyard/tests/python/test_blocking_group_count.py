"""A blocking xreadgroup with count=0 can deliver nothing: it makes its one attempt and ends at
once, as xread does, whatever its block."""

import asyncio

import pytest
from redis.exceptions import ResponseError


@pytest.mark.parametrize("block", [0, 50, 3_600_000], ids=["zero", "short", "an-hour"])
@pytest.mark.parametrize("id", [">", "0"], ids=["new-entries", "own-pending"])
async def test_count_zero_ends_at_once_with_an_empty_list(h, block, id):
    await h.xadd("s", {"f": "v"}, id="1-0")
    await h.xgroup_create("s", "g", id="0")
    future = h.xreadgroup("g", "c", {"s": id}, count=0, block=block)
    assert isinstance(future, asyncio.Future)
    assert await asyncio.wait_for(future, 5) == []
    assert (await h.xpending("s", "g"))["pending"] == 0


async def test_count_zero_still_reports_a_missing_group(h):
    await h.xadd("s", {"f": "v"}, id="1-0")
    with pytest.raises(ResponseError) as raised:
        await asyncio.wait_for(h.xreadgroup("g", "c", {"s": ">"}, count=0, block=3_600_000), 5)
    assert str(raised.value) == "NOGROUP No such key 's' or consumer group 'g' in XREADGROUP"
