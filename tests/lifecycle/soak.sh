#!/usr/bin/env bash
# The lifecycle soak: seeds FIRST .. FIRST+COUNT-1 over every core, one test program per
# slice, each failing seed printed with its finding and the first of each rule shrunk.
#   tests/lifecycle/soak.sh [-j JOBS] [-b BUILD_DIR] FIRST COUNT
# DW_LIFECYCLE_LINKED=100 links every seed's agent on the test peer (CI links 15 in 100).
# Exits 1 when any seed broke a rule. The output of every slice stays in the log folder
# it names.
set -euo pipefail
jobs=$(nproc)
build=build/dev
while getopts "j:b:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
first=${1:?first seed}
count=${2:?count of seeds}
program=$build/tests/lifecycle/lifecycle_tests
[[ -x $program ]] || { echo "no $program: build the lifecycle_tests target" >&2; exit 2; }
logs=$(mktemp -d "${TMPDIR:-/tmp}/lifecycle-soak.XXXXXX")

# Slices of at most 25 seeds, handed out to the jobs as they finish.
slice=25
start=$(date +%s)
seq "$first" "$slice" $((first + count - 1)) |
  xargs -P "$jobs" -I{} sh -c '
    n=$(( '"$first"' + '"$count"' - {} )); [ "$n" -gt '"$slice"' ] && n='"$slice"'
    DW_LIFECYCLE_SEEDS={}:$n DW_LIFECYCLE_SHRINKS=${DW_LIFECYCLE_SHRINKS:-1} \
      "'"$program"'" --gtest_filter=LifecycleSoak.* >"'"$logs"'/seeds-{}.txt" 2>&1 || true'
elapsed=$(( $(date +%s) - start ))

nights=$(grep -h '^lifecycle seeds' "$logs"/*.txt | awk '{s += $4} END {print s + 0}')
failing=$(grep -h '^lifecycle seeds' "$logs"/*.txt | awk '{s += $6} END {print s + 0}')
passes=$(grep -h '^lifecycle seeds' "$logs"/*.txt | awk '{s += $9} END {print s + 0}')
slices=$(ls "$logs"/*.txt | wc -l)
finished=$(grep -l '^lifecycle seeds' "$logs"/*.txt | wc -l)
echo "lifecycle soak: seeds $first..$((first + count - 1)), $nights nights, $failing failing seeds, $passes passes, ${elapsed}s on $jobs jobs"
echo "logs: $logs"
if [[ $finished -ne $slices ]]; then
  echo "$((slices - finished)) slices ended early (a sanitizer report or a crash):"
  grep -L '^lifecycle seeds' "$logs"/*.txt
  exit 1
fi
if [[ $failing -ne 0 ]]; then
  echo "broken rules (seeds):"
  awk '/^seed [0-9]+:/ {s = $2} /^Breaks:/ {sub(/^Breaks: /, ""); print $0 " -- seed " s}' "$logs"/*.txt |
    sed 's/:$//' | sort | awk -F' -- ' '{n[$1]++; if (!($1 in f)) f[$1] = $2} END {for (r in n) printf "  %5d  %s (first %s)\n", n[r], r, f[r]}' | sort -rn
  exit 1
fi
