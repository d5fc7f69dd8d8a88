#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a fuzz build tree (make fuzz-build):
#   run.sh check BUILD [RUNS]            each harness's replays (its seeds, which must be accepted;
#                                        its regression inputs; the crafted archives written for it,
#                                        which must be refused), then the harness for RUNS inputs
#                                        (default 4000) from its seeds alone, with a fixed seed:
#                                        short and reproducible (make test)
#   run.sh run BUILD SECONDS [JOBS]      each harness for SECONDS, JOBS at a time (default 3), into
#                                        the corpus kept in BUILD/fuzz-work/corpus/NAME (make fuzz)
#   run.sh leaks BUILD                   each kept corpus once more with LeakSanitizer; the first
#                                        input that leaks is kept as a finding
# A finding (a crash, a sanitizer report, a hang, an allocation beyond the limits) is written
# to BUILD/fuzz-work/findings/NAME/ and fails the run; mend it, then keep the input in
# fuzz/regressions/NAME/, which every check replays.
set -uo pipefail
mode=${1:?mode: check, run or leaks}
build=${2:?build tree of the fuzzers}
here=$(cd "$(dirname "$0")" && pwd)
case $build in /*) ;; *) build=$PWD/$build ;; esac
work=$build/fuzz-work
mkdir -p "$work"

# Limits that make a hang or a huge allocation a finding. The embedded interpreter and the
# shared registries are never freed, so leaks are looked for only in the replay of `leaks`.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10)

# Shorter allocation stacks halve the cost of an input; a finding's own stack stays whole.
export ASAN_OPTIONS="malloc_context_size=8${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

harnesses=()
for program in "$build"/fuzz/fuzz_*; do
  [ -x "$program" ] && harnesses+=("$(basename "$program" | sed 's/^fuzz_//')")
done
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz: no harnesses in $build/fuzz (run make fuzz-build)" >&2
  exit 1
fi

# Seeds, written by the project's own writers, and the regression inputs.
seed() {
  local name=$1 corpus=$2
  mkdir -p "$corpus"
  "$build/fuzz/replay_$name" --write-seeds "$corpus" >/dev/null || return 1
  [ -d "$here/regressions/$name" ] && cp -r "$here/regressions/$name/." "$corpus/"
  return 0
}

# Runs one harness; prints one line, and the end of its log on a finding.
fuzz_one() {
  local name=$1 corpus=$2 log=$3
  shift 3
  local findings=$work/findings/$name
  mkdir -p "$findings"
  $launch "$build/fuzz/fuzz_$name" "${limits[@]}" -artifact_prefix="$findings/" "$@" "$corpus" >"$log" 2>&1
  local status=$?
  if [ $status -eq 0 ]; then
    echo "fuzz $name: ok ($(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1))"
  else
    echo "fuzz $name: FINDING (exit $status), log $log, inputs in $findings:"
    grep -E 'ERROR|SUMMARY|finding|Test unit written' "$log" | head -20
  fi
  return $status
}

# Runs replay_NAME with the arguments after WHAT; prints one line, and the output on a failure.
replay_one() {
  local name=$1 what=$2
  shift 2
  local log=$work/check/$name.$what.log
  if "$build/fuzz/replay_$name" "$@" >"$log" 2>&1; then
    echo "replay $name $what: ok ($(tail -1 "$log"))"
  else
    echo "replay $name $what: FAILED, log $log:"
    tail -20 "$log"
    return 1
  fi
}

launch=
status=0
case $mode in
  check)
    mkdir -p "$work/check"
    crafted=$work/check/crafted
    rm -rf "$crafted"
    "$build/fuzz/tavrel_crafted_archives" "$crafted" || { echo "fuzz: cannot write the crafted archives"; status=1; }
    crafted_harnesses=$("$build/fuzz/tavrel_crafted_archives" --harnesses) || status=1
    for name in $crafted_harnesses; do
      [ -x "$build/fuzz/replay_$name" ] || { echo "replay $name crafted: FAILED, no harness $name"; status=1; }
    done
    # Each harness's inputs that are known: a replay case exists only where there is something to
    # replay, and a replay that finds no input fails.
    for name in "${harnesses[@]}"; do
      replay_one "$name" seeds --seeds || status=1
      if [ -n "$(ls -A "$here/regressions/$name" 2>/dev/null)" ]; then
        replay_one "$name" regressions "$here/regressions/$name" || status=1
      fi
      if printf '%s\n' "$crafted_harnesses" | grep -qx "$name"; then
        replay_one "$name" crafted --expect-refused "$crafted/$name" || status=1
      fi
    done
    # Without address randomisation the fuzzer sees the same compared values (addresses among
    # them) in every run, so that a run with a fixed seed takes the same course each time.
    setarch "$(uname -m)" -R true 2>/dev/null && launch="setarch $(uname -m) -R"
    runs=${3:-4000}
    for name in "${harnesses[@]}"; do
      corpus=$work/check/$name
      rm -rf "$corpus" && seed "$name" "$corpus" || { echo "fuzz $name: cannot write seeds"; status=1; continue; }
      TAVREL_FUZZ_DIRECTORY=$work/check/$name.files \
        fuzz_one "$name" "$corpus" "$work/check/$name.log" -seed=1 -runs="$runs" -detect_leaks=0 || status=1
    done
    echo "Replays and fuzzers (${#harnesses[@]} harnesses, $runs runs each, seed 1): $([ $status -eq 0 ] && echo ok || echo FAILED)"
    ;;
  run)
    seconds=${3:?seconds per harness}
    jobs=${4:-3}
    export build work here seconds
    export -f seed fuzz_one
    limits_text="${limits[*]}"
    export limits_text
    printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c '
      limits=($limits_text)
      corpus=$work/corpus/{}
      seed {} "$corpus" && fuzz_one {} "$corpus" "$work/{}.log" -max_total_time='"$seconds"' -detect_leaks=0' || status=1
    ;;
  leaks)
    for name in "${harnesses[@]}"; do
      corpus=$work/corpus/$name
      [ -d "$corpus" ] || continue
      fuzz_one "$name" "$corpus" "$work/$name.leaks.log" -runs=0 -detect_leaks=1 || status=1
    done
    ;;
  *)
    echo "fuzz: unknown mode $mode" >&2
    exit 2
    ;;
esac
exit $status
