#!/usr/bin/env bash
# Save and load of 1,000,000 string keys beside redis-server's SAVE and restart, measured in the
# same run, then the save and load phases of those keys and of a mixed store (BENCH_SMOKE=1: a
# thousand keys, one round).
# Usage: run.sh <build folder>
set -euo pipefail
build=${1:?usage: run.sh <build folder>}
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$build/python" /usr/bin/python3 "$here/snapshot_bench.py"
echo
# The snapshot's own phases, without the binding, also for a mixed store.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$build/bench/snapshot/snapshot_profile" "$folder"
