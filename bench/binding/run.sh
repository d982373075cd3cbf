#!/usr/bin/env bash
# The binding's tables, each beside redis.asyncio on a redis-server that the script starts on a
# free loopback port: sequential awaits of get, set and hset and the blpop wake-up latency, both
# also beside a Python floor, single store calls whose cost depends on deadlines (set and
# expire of timed keys, deletes with and without deadlines) beside the floor, publish to one
# listener, eval and evalsha of a one-GET script, and 10,000-entry batches of execute_pipeline
# beside a pipeline and awaited calls, and blocking consumers at scale: a pool of 10, 100 and
# 1,000 waits on one key fed by one producer, a push beside 1,000 waits on other keys and on
# its own key, and the processor time of a dropped blocking call, cancelled or timed out, with
# the processor time per job and per push beside them and, where valgrind is installed, the
# push cases' instructions (consumer_pool_bench.py; HALYARD_BENCH_BEFORE=<folder of another
# build's module> runs it against that build too, in alternating fresh processes, and prints
# both columns and the pool's ratio of the two in the same round).
# With BENCH_SMOKE=1 in the environment each script runs at a tiny size (see sizes.py).
# Usage: run.sh <build folder>
set -euo pipefail
build=${1:?usage: run.sh <build folder>}
here=$(cd "$(dirname "$0")" && pwd)
for bench in binding_bench store_calls_bench pubsub_bench wakeup_bench script_bench pipeline_bench \
    consumer_pool_bench; do
  PYTHONPATH="$build/python" /usr/bin/python3 "$here/$bench.py"
  echo
done
