#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build for a bounded time, seeded from fuzz/corpus/NAME,
# and prints each target's coverage when it started and when it ended (libFuzzer's "cov:",
# counted in the instrumented libraries it links), and its executions.
#   scripts/fuzz.sh BUILD_DIR [seconds per target]
# The default, 40 s per target (ZEMBRA_FUZZ_SECONDS), keeps the test run's pass of seven
# targets under five minutes. To fuzz longer, give the seconds, run only some targets, and keep
# what is found:
#   ZEMBRA_FUZZ_ONLY='fuzz_zip_update fuzz_zip_reader' ZEMBRA_FUZZ_KEEP=~/fuzz-found \
#       scripts/fuzz.sh build-sanitize 3600
# With ZEMBRA_FUZZ_KEEP each target's new inputs stay in KEEP/NAME (used again as seeds on the
# next run); copy the interesting ones to fuzz/corpus/NAME. A crash prints the log's end and
# ends the pass with status 1; libFuzzer leaves the input as crash-* in the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build dir}
seconds=${2:-${ZEMBRA_FUZZ_SECONDS:-40}}
only=${ZEMBRA_FUZZ_ONLY:-}
keep=${ZEMBRA_FUZZ_KEEP:-}
shopt -s nullglob
targets=("$build"/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/bin" >&2; exit 1; }
for target in "${targets[@]}"; do
    name=$(basename "$target")
    if [ -n "$only" ] && [[ " $only " != *" $name "* ]]; then
        continue
    fi
    if [ -n "$keep" ]; then
        work="$keep/$name"
        mkdir -p "$work"
    else
        work=$(mktemp -d)
    fi
    log=$(mktemp)
    seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
    echo "== fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        "$work" ${seeds[@]+"${seeds[@]}"} > "$log" 2>&1 || { tail -50 "$log"; exit 1; }
    started=$(grep -m1 -oE 'INITED cov: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
    ended=$(grep -oE '(DONE|pulse|NEW|REDUCE|INITED) +cov: [0-9]+' "$log" | tail -1 |
        grep -oE '[0-9]+$' || echo '?')
    units=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')
    echo "$name: cov: $started at the start, $ended at the end; $units executions"
    rm -f "$log"
    [ -n "$keep" ] || rm -rf "$work"
done
