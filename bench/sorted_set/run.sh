#!/usr/bin/env bash
# Prints a sorted set's memory per member and the rates of its main operations. $1: the build
# folder.
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
exec "$build/bench/sorted_set/sorted_set_bench"
