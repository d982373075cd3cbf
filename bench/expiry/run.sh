#!/usr/bin/env bash
# The active expiry pass at scale: the ticker's cost on an idle store of keys without a time to
# live (its CPU share and the longest single get meanwhile), and how soon a batch of keys that
# expired unread is reclaimed (memory back near the live keys' size, or kept for the next keys
# and taken again by a refill of as many), with the longest get
# while that happens; then deadlines at scale (mass_bench.py): loading a data file with and
# without deadlines, a mass expiry beside live keys with the longest get of a live and of an
# expired key, set and Python thread gap (each beside its floor on a dict, before and in turns
# with it), then the small freed blocks the allocator holds unmerged and what the host's next
# larger block pays to merge them, the same keys deleted in one call, reclaim on one
# processor, the delete of a large hash, and the memory that deleted keys with put-off deadlines
# keep; then the key map's memory after mass expiry and mass deletes (shrink_bench.py); then the
# longest call of a writer during a move of the key map's entries, during the expiry of many
# large hashes and after their delete in one call (stall_bench.py), and
# how many round and step ends of a pass a caller waiting for the lock gets in after
# (hand_over_bench). BENCH_SMOKE=1 runs them tiny. HALYARD_BENCH_BEFORE=<folder of another
# build's module> (one that holds _halyard.abi3.so, such as build/default/python of an older
# checkout) runs mass_bench.py's together and deleted cases and stall_bench.py's cases against
# that module too, each in a fresh process before this build's, and prints its figures in a
# column beside this build's.
# Usage: run.sh <build folder>
set -euo pipefail
build="${1:?usage: run.sh <build folder>}"
here=$(cd "$(dirname "$0")" && pwd)
PYTHONPATH="$build/python" /usr/bin/python3 "$here/expiry_bench.py"
echo
PYTHONPATH="$build/python" /usr/bin/python3 "$here/mass_bench.py"
echo
PYTHONPATH="$build/python" /usr/bin/python3 "$here/shrink_bench.py"
echo
PYTHONPATH="$build/python" /usr/bin/python3 "$here/stall_bench.py"
echo
"$build/bench/expiry/expiry_hand_over_bench"
