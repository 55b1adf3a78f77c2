#!/usr/bin/env bash
# Installs what is missing, builds and starts Zembra.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release -DZEMBRA_TESTS=OFF -DZEMBRA_BENCH=OFF
exec "$root/build/bin/zembra" "$@"
