#!/usr/bin/env bash
# Prints a sorted set's memory per member and the rates of its main operations. $1: the build
# folder. With BENCH_SMOKE=1 in the environment it runs at a tiny size (its figures mean nothing).
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
sizes=()
[ "${BENCH_SMOKE:-}" = 1 ] && sizes=(1000 100 1)
exec "$build/bench/sorted_set/sorted_set_bench" "${sizes[@]}"
