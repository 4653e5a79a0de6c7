#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ (preset `fuzz`: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them. docs/fuzzing.md tells more.
#   scripts/fuzz.sh short                      every target for FUZZ_SHORT_SECONDS (20) on a scratch
#                                              copy of its seed corpus under /tmp: the test command's run
#   scripts/fuzz.sh long DURATION [TARGET...]  each target (all without names) for DURATION
#                                              (90, 90s, 30m, 2h), its corpus kept and grown in
#                                              build/fuzz/findings/TARGET/corpus between runs
#   scripts/fuzz.sh build                      configure and build only
#   scripts/fuzz.sh list                       the target names
# A crash, leak, hang, sanitizer report or broken round trip fails the run; the input that
# did it is printed as a path and in hex, and kept (short: in the scratch folder under /tmp;
# long: in build/fuzz/findings/TARGET/).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build/fuzz
FINDINGS_DIR=$BUILD_DIR/findings
SHORT_SECONDS=${FUZZ_SHORT_SECONDS:-20}
# Each sanitizer report ends the run (and so fails it), with its stack trace.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

targets() {
  local source
  for source in fuzz/*.cpp; do
    source=$(basename "$source" .cpp)
    [ "$source" = FuzzSupport ] || echo "$source"
  done
}

build() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)"
}

# "30m" -> 1800.
seconds_of() {
  if [[ ! $1 =~ ^([0-9]+)([smh]?)$ ]]; then
    echo "not a duration: '$1' (90, 90s, 30m, 2h)" >&2
    exit 2
  fi
  case "${BASH_REMATCH[2]}" in
    h) echo $((BASH_REMATCH[1] * 3600)) ;;
    m) echo $((BASH_REMATCH[1] * 60)) ;;
    *) echo "${BASH_REMATCH[1]}" ;;
  esac
}

# The runs of a libFuzzer log, from its final statistics.
runs_of() { grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$1" | grep -Eo '[0-9]+$' || echo "?"; }

# "1731.20 12.85" (user, system) -> 1744.
cpu_seconds_of() { awk '{ printf "%d", $1 + $2 }' "$1"; }

show_finding() {
  local target=$1 log=$2 artifacts=$3 artifact
  echo "FAILED: fuzz_$target found a fault; its report:" >&2
  grep -v -E '^(#[0-9]+|INFO:|MERGE-)' "$log" | tail -n 60 >&2
  for artifact in "$artifacts"/{crash,leak,timeout,oom,slow-unit}-*; do
    [ -f "$artifact" ] || continue
    echo "input: $artifact ($(wc -c <"$artifact") bytes), in hex:" >&2
    od -An -tx1 -v "$artifact" | head -n 64 >&2
  done
}

# run_target TARGET SECONDS CORPUS ARTIFACTS: fuzzes the corpus folder (which it grows).
run_target() {
  local target=$1 seconds=$2 corpus=$3 artifacts=$4
  local program=$BUILD_DIR/fuzz/fuzz_$target log=$artifacts/fuzz.log dict=fuzz/dict/$target.dict
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts/")
  [ -f "$dict" ] && options+=(-dict="$dict")
  mkdir -p "$corpus" "$artifacts"
  rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/slow-unit-*
  # The processor time beside the wall time: a run that shared its cores got less than its time.
  local TIMEFORMAT='%U %S' times=$artifacts/cpu-time
  if { time "$program" "${options[@]}" "$corpus" >"$log" 2>&1; } 2>"$times"; then
    echo "fuzz_$target: ${seconds} s, $(runs_of "$log") runs, $(cpu_seconds_of "$times") s of processor time, $(ls "$corpus" | wc -l) inputs in the corpus, nothing found"
    return 0
  fi
  show_finding "$target" "$log" "$artifacts"
  return 1
}

short() {
  build
  local target failed=()
  # Scratch copies, so that the run leaves the seed corpus as it is; kept when a finding is in them.
  SCRATCH=$(mktemp -d /tmp/korvane-fuzz.XXXXXX)
  for target in $(targets); do
    mkdir -p "$SCRATCH/$target"
    cp -R "fuzz/corpus/$target" "$SCRATCH/$target/corpus"
    run_target "$target" "$SHORT_SECONDS" "$SCRATCH/$target/corpus" "$SCRATCH/$target/artifacts" ||
      failed+=("$target")
  done
  local all
  all=$(targets | wc -l)
  echo "fuzz: $((all - ${#failed[@]})) passed, ${#failed[@]} failed"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs kept in $SCRATCH/TARGET/artifacts/)" >&2
    return 1
  fi
  rm -rf "$SCRATCH"
}

long() {
  [ $# -ge 1 ] || usage
  local seconds target failed=()
  seconds=$(seconds_of "$1")
  shift
  local chosen=("$@")
  [ ${#chosen[@]} -gt 0 ] || mapfile -t chosen < <(targets)
  for target in "${chosen[@]}"; do
    [ -f "fuzz/$target.cpp" ] || { echo "no fuzz target '$target' (scripts/fuzz.sh list)" >&2; exit 2; }
  done
  build
  for target in "${chosen[@]}"; do
    local kept=$FINDINGS_DIR/$target
    mkdir -p "$kept/corpus"
    cp -R "fuzz/corpus/$target/." "$kept/corpus/"
    run_target "$target" "$seconds" "$kept/corpus" "$kept" || failed+=("$target")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs kept in $FINDINGS_DIR/TARGET/)" >&2
    return 1
  fi
}

case "${1:-}" in
  short) short ;;
  long) shift; long "$@" ;;
  build) build ;;
  list) targets ;;
  *) usage ;;
esac
