"""How big a benchmark run is: full size, or a tiny smoke run when the environment has
BENCH_SMOKE=1 (it only shows that the script still runs; its figures mean nothing)."""

import os

SMOKE = os.environ.get("BENCH_SMOKE") == "1"


def sized(full, smoke):
    """`full` for a real run, `smoke` for a smoke run."""
    return smoke if SMOKE else full
