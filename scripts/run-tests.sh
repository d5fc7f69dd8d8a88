#!/usr/bin/env bash
# Runs every test suite that exists: the C++ tests through CTest, the Python tests with pytest.
# Fails when a suite fails or when no test ran at all.
set -uo pipefail
build=${1:-build}
python=${2:-/usr/bin/python3.11}
scope=${3:-all}   # "cpp" runs only the C++ tests (the sanitizer build)
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --no-tests=error || status=1

if [ "$scope" = all ] && find "$here/tests/python" -name 'test_*.py' | grep -q .; then
  PYTHONPATH="$here/$build/python${PYTHONPATH:+:$PYTHONPATH}" \
    "$python" -m pytest -q "$here/tests/python"
  rc=$?
  # pytest's 5 means it collected no test: a run without tests is a failure here.
  [ $rc -eq 0 ] || status=1
fi
exit $status
