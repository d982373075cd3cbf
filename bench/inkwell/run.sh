#!/usr/bin/env bash
# Whole-process wall time and peak memory of `inkwell --help` and of one full signed
# general-text request against the local OCR fake, beside curl sending the same request.
# With BENCH_SMOKE=1 in the environment it makes two runs of each (its figures mean nothing).
# Usage: bench/inkwell/run.sh <build folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/default}"
exec /usr/bin/python3 "$here/bench.py" "$build/bin/inkwell"
