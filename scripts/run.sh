#!/usr/bin/env bash
# Installs what building and running need (scripts/setup.sh run), builds and starts Zembra.
# JOBS caps the parallel compile jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run
"$root/scripts/build.sh" release -DZEMBRA_TESTS=OFF -DZEMBRA_BENCH=OFF
exec "$root/build/bin/zembra" "$@"
