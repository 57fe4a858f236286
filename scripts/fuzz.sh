#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (at -O1, assertions kept), in a build folder of their own
# with only the libraries they read through, and runs each for a fixed time over its seed
# corpus (fuzz/corpus/TARGET/).
#
#   bash scripts/fuzz.sh [--seconds N] [--parallel N] [--fork N] [TARGET...]
#
# --seconds: how long each target runs (default 40); --parallel: how many targets run at
# once (default 2); --fork: fuzzing processes per target (libFuzzer's -fork; default none,
# one process). Without TARGET, every target runs. What a run finds new goes to
# BUILD/corpus/TARGET/, never to the repository's seeds; a crash's input to BUILD/crashes/,
# and the script fails naming it. Each target's figures (runs, coverage) are printed at
# its end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=40
parallel=2
fork=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --fork) fork=$2; shift 2 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_server_reply fuzz_state_files fuzz_bridge fuzz_update fuzz_control)
fi

build=${FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDW_SANITIZE=ON -DDW_FUZZ=ON \
  -DDW_BUILD_TESTS=OFF -DDW_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
  -DCMAKE_CXX_FLAGS_DEBUG=-O1 >/dev/null
cmake --build "$build" --parallel "$(( $(nproc) + 1 ))" --target "${targets[@]}"

mkdir -p "$build/crashes" "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Runs one target; its log holds libFuzzer's own lines.
run_target() {
  local target=$1
  local work="$build/corpus/$target"
  local log="$build/logs/$target.log"
  mkdir -p "$work"
  local options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
                 -artifact_prefix="$build/crashes/$target-")
  [ "$fork" -gt 0 ] && options+=(-fork="$fork" -ignore_crashes=0)
  if "$build/fuzz/$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    local runs cov
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
    echo "fuzz: $target: ${seconds} s, ${runs:-?} runs, ${cov:-no coverage line}"
  else
    echo "fuzz: $target FAILED (input in $build/crashes/, log $log):" >&2
    grep -E 'ERROR|runtime error|fuzz check failed|SUMMARY|Test unit written' "$log" | head -20 >&2
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
