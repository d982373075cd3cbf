#!/usr/bin/env bash
# Sequential awaits of get, set and hset: _halyard against redis.asyncio (on a redis-server this
# script starts on a free loopback port) and against a pre-resolved Python awaitable; then eval
# and evalsha of a one-GET script against redis.asyncio; then 10,000-entry batches:
# execute_pipeline against a redis.asyncio pipeline and awaited calls.
# Usage: run.sh <build folder>
set -euo pipefail
build=${1:?usage: run.sh <build folder>}
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$build/python" /usr/bin/python3 "$here/binding_bench.py"
PYTHONPATH="$build/python" /usr/bin/python3 "$here/script_bench.py"
PYTHONPATH="$build/python" exec /usr/bin/python3 "$here/pipeline_bench.py"
