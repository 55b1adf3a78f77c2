#!/usr/bin/env bash
# Runs every fuzz target of a sanitizer build for a bounded time, seeded from fuzz/corpus/NAME.
#   scripts/fuzz.sh BUILD_DIR [seconds per target]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build dir}
seconds=${2:-${ZEMBRA_FUZZ_SECONDS:-60}}
shopt -s nullglob
for target in "$build"/bin/fuzz_*; do
    name=$(basename "$target")
    work=$(mktemp -d)
    seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
    echo "== fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        "$work" ${seeds[@]+"${seeds[@]}"} > "$work.log" 2>&1 || { tail -50 "$work.log"; exit 1; }
    grep -E 'stat::number_of_executed_units' "$work.log" || true
    rm -rf "$work" "$work.log"
done
