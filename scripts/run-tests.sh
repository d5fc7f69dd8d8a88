#!/usr/bin/env bash
# Runs every test suite that exists: the C++ tests through CTest, the Python tests with pytest.
# Prints one summary line per suite and the full output of failing cases only; the whole output
# of each suite stays in <build>/test-logs/ (cpp.log, python.log, and their JUnit files).
# Fails when a suite fails or when no test ran at all.
set -uo pipefail
build=${1:-build}
python=${2:-/usr/bin/python3.11}
scope=${3:-all}   # "cpp" runs only the C++ tests (the sanitizer build)
jobs=${4:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
logs=$build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.xml
status=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
summary() { "$python" "$here/scripts/test-summary.py" "$@" || status=1; }

ctest --test-dir "$build" -j "$jobs" --no-tests=error --output-junit "$logs/cpp.xml" >"$logs/cpp.log" 2>&1
summary ctest "C++ tests (ctest -j $jobs)" "$logs/cpp.xml" "$logs/cpp.log" $?

if [ "$scope" = all ] && find "$here/tests/python" -name 'test_*.py' | grep -q .; then
  # pytest's 5 means it collected no test: a run without tests is a failure here.
  PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
    "$python" -m pytest -q --junitxml="$logs/python.xml" "$here/tests/python" \
    >"$logs/python.log" 2>&1
  summary pytest "Python tests (pytest)" "$logs/python.xml" "$logs/python.log" $?
fi
echo "Full logs: $logs"
exit $status
