#!/usr/bin/env bash
# Runs every benchmark program; each prints its ratios against a reference measured in the same run.
set -uo pipefail
build=${1:-build}
python=${2:-/usr/bin/python3.11}
here=$(cd "$(dirname "$0")/.." && pwd)
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || exit 1
done
for script in "$here"/bench/*_bench.py; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  PYTHONPATH="$here/$build/python" "$python" "$script" "$build" || exit 1
done
