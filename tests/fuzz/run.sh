#!/bin/bash
# tests/fuzz/run.sh BUILD [--time S] [--runs N] [--parallel P] [--work DIR] [--report FILE]
#
# Runs every libFuzzer target of the fuzzing build in BUILD (configured with
# -DTAVERIX_FUZZ=ON, built with `--target fuzzers`) for S seconds each
# (default 50), P at a time (default 1), starting from its seed corpus
# (tests/fuzz/corpus/<name>/, never written to) and its dictionary. What the
# runs find and add goes to DIR (default: a new folder under /tmp): the
# grown corpus, each target's log and any crashing input under findings/.
# With --report, a Markdown table of the figures is written to FILE between
# its "fuzz-figures" markers. Exit status: 0 when no target found anything,
# 1 when one did (its input and log are named), 2 on a usage error.
set -u

here=$(cd "$(dirname "$0")" && pwd)
targets=(url url_pattern grant dispatch menu image brotli semver)

build=${1:-}
[ -n "$build" ] && [ -d "$build/tests/fuzz" ] || {
  echo "usage: $0 BUILD [--time S] [--runs N] [--parallel P] [--work DIR] [--report FILE]" >&2
  exit 2
}
shift
time_s=50 runs="" parallel=1 work="" report=""
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_s=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$work" ] || work=$(mktemp -d /tmp/taverix-fuzz-XXXXXX)
mkdir -p "$work/findings"

# Leak checking stays on: every target frees what it makes.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=$(command -v llvm-symbolizer-16 || ls /usr/lib/llvm-16/bin/llvm-symbolizer 2>/dev/null)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

run_one() {
  local t=$1 exe="$build/tests/fuzz/fuzz_$1"
  mkdir -p "$work/corpus/$t"
  local args=(-max_total_time="$time_s" -rss_limit_mb=2048 -timeout=30
              -print_final_stats=1 -artifact_prefix="$work/findings/$t-")
  [ -n "$runs" ] && args+=(-runs="$runs")
  [ -f "$here/dict/$t.dict" ] && args+=(-dict="$here/dict/$t.dict")
  nice "$exe" "${args[@]}" "$work/corpus/$t" "$here/corpus/$t" >"$work/$t.log" 2>&1
  echo $? >"$work/$t.rc"
}

running=0
for t in "${targets[@]}"; do
  [ -x "$build/tests/fuzz/fuzz_$t" ] || { echo "$0: $build/tests/fuzz/fuzz_$t is not built" >&2; exit 2; }
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
rows=()
for t in "${targets[@]}"; do
  log="$work/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[bKM]*\).*/\1/p' <<<"$last")
  found=$(ls "$work/findings" | grep -c "^$t-" || true)
  rc=$(cat "$work/$t.rc" 2>/dev/null || echo "?")
  if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
    status=1
    echo "fuzz $t: FINDING (exit $rc): $(ls "$work/findings" | grep "^$t-" | sed "s|^|$work/findings/|" | tr '\n' ' ')" >&2
    grep -E 'ERROR|SUMMARY|property does not hold|runtime error' "$log" | head -5 >&2
  else
    echo "fuzz $t: ${execs:-?} executions in ${secs:-?} s, cov ${cov:-?} ft ${ft:-?}, corpus ${corp:-?}, no finding"
  fi
  rows+=("| \`$t\` | ${execs:-?} | ${secs:-?} | ${corp:-?} | ${cov:-?} / ${ft:-?} | $([ "$found" = 0 ] && [ "$rc" = 0 ] && echo none || echo "**$found** (exit $rc)") |")
done
echo "fuzz: work folder $work"

if [ -n "$report" ]; then
  table=$(
    echo "| target | executions | seconds | corpus (inputs/bytes) | coverage (cov / ft) | findings |"
    echo "|---|---:|---:|---|---|---|"
    printf '%s\n' "${rows[@]}"
  )
  python3 - "$report" "$table" <<'PY'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path).read()
start, end = "<!-- fuzz-figures -->", "<!-- /fuzz-figures -->"
a, b = text.index(start) + len(start), text.index(end)
open(path, "w").write(text[:a] + "\n" + table + "\n" + text[b:])
PY
fi
exit $status
