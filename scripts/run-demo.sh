#!/usr/bin/env bash
# Runs the main example on the shipped sample data, with the modules of the build tree.
set -euo pipefail
build=${1:-build}
python=${2:-/usr/bin/python3.11}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
  "$python" "$here/examples/read_measured_curves.py" "$here/examples/data"
