#!/usr/bin/env bash
# Runs the main example on the shipped sample data.
set -euo pipefail
build=${1:-build}
"$build/examples/events_demo"
