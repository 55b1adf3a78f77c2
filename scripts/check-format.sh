#!/usr/bin/env bash
# Fails on a C++ file that .clang-format would write differently, and on a generated table
# that differs from what its generator writes today. Names each file that differs.
#   scripts/check-format.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "check-format: the files above differ from .clang-format (clang-format -i FILE)" >&2
    status=1
fi

generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
python3 scripts/box-arms.py >"$generated"
if ! cmp -s "$generated" src/nfoview/box_arms.inc; then
    echo "check-format: src/nfoview/box_arms.inc differs from scripts/box-arms.py's output" >&2
    status=1
fi
exit $status
