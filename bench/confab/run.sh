#!/usr/bin/env bash
# Prints how long the report of a crash holds up the exit of the crashed command, against a
# service that answers 504 and while another process holds the token lock. $1: the build folder.
# With BENCH_SMOKE=1 in the environment it makes one run of each.
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
runs=()
[ "${BENCH_SMOKE:-}" = 1 ] && runs=(1)
exec "$build/bench/confab/crash_exit_bench" "${runs[@]}"
