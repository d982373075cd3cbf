#!/usr/bin/env bash
# Prints the store's memory per key and its get and set rates. $1: the build folder.
# With BENCH_SMOKE=1 in the environment it runs at a tiny size (its figures mean nothing).
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
sizes=()
[ "${BENCH_SMOKE:-}" = 1 ] && sizes=(1000 1)
exec "$build/bench/store/store_bench" "${sizes[@]}"
