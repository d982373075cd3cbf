"""Order statistics shared by the Python benchmarks."""

from __future__ import annotations


def percentile(ordered: list[float], percent: int) -> float:
    """The nearest-rank percentile of an ascending list: the smallest sample with at least
    `percent` per cent of the samples at or below it. It is never below the median, also for a
    handful of samples, where an index rounded down would fall under it."""
    rank = max(-(-len(ordered) * percent // 100), 1)
    return ordered[rank - 1]
