#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build, the headless build
# (no Qt Widgets), then the sanitizer build with the fuzz targets for a bounded time and the
# ThreadSanitizer build with the thread tests.
#   scripts/test.sh [--no-setup] [--no-sanitize] [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
setup=1
sanitize=1
ctest_args=()
for arg in "$@"; do
    case "$arg" in
        --no-setup) setup=0 ;;
        --no-sanitize) sanitize=0 ;;
        *) ctest_args+=("$arg") ;;
    esac
done

[ $setup -eq 1 ] && "$root/scripts/setup.sh"

jobs=$(nproc)
"$root/scripts/build.sh" release
echo "== tests (release build)"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

"$root/scripts/build.sh" headless
echo "== tests (headless build, without Qt Widgets)"
ctest --test-dir "$root/build-headless" --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

if [ $sanitize -eq 1 ]; then
    "$root/scripts/build.sh" sanitize
    echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer build)"
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}
    "$root/scripts/fuzz.sh" "$root/build-sanitize"

    "$root/scripts/build.sh" tsan
    echo "== thread tests (ThreadSanitizer build)"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
        ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" -L thread \
        ${ctest_args[@]+"${ctest_args[@]}"}
fi
