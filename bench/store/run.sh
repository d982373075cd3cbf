#!/usr/bin/env bash
# Prints the store's memory per key and its get and set rates. $1: the build folder.
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
exec "$build/bench/store/store_bench"
