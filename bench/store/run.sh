#!/usr/bin/env bash
# Prints the store's memory per key and its get and set rates, then the memory per value of the
# six kinds through the module (memory_bench.py; HALYARD_BENCH_BEFORE=<folder of another build's
# module> shows another build's figures beside this build's). $1: the build folder.
# With BENCH_SMOKE=1 in the environment it runs at a tiny size (its figures mean nothing).
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
here=$(cd "$(dirname "$0")" && pwd)
sizes=()
[ "${BENCH_SMOKE:-}" = 1 ] && sizes=(1000 1)
"$build/bench/store/store_bench" "${sizes[@]}"
echo
PYTHONPATH="$build/python" /usr/bin/python3 "$here/memory_bench.py"
