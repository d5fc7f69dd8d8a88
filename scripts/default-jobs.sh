#!/usr/bin/env bash
# Prints the default job count of the build and of the test runs: one job per core, but no more
# jobs than the memory available now holds, at the peak of the heaviest compilation of either
# build tree (measured, with some room, below), and at least one.
#   default-jobs.sh [MEGABYTES_PER_JOB]
set -euo pipefail
per_job=${1:-1600}
cores=$(nproc)
available=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
jobs=$cores
if [ -n "$available" ]; then
  fit=$((available / per_job))
  [ "$fit" -lt "$jobs" ] && jobs=$fit
fi
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
