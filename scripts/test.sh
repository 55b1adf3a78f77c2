#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: the release
# build, the headless build (no Qt Widgets), then the sanitizer build with the fuzz targets for a
# bounded time and the ThreadSanitizer build with the thread tests.
#   scripts/test.sh [--no-setup] [--no-sanitize] [ctest arguments...]
# JOBS caps the parallel compile jobs and tests (default: one per processor).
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

[ $setup -eq 1 ] && "$root/scripts/setup.sh" test

jobs=${JOBS:-$(nproc)}

# A formatting fault fails the run at its end, after the tests have had their say.
echo "== formatting"
formatted=1
"$root/scripts/check-format.sh" || formatted=0

# One ctest pass with a temporary folder of its own: a test that leaves an archiver's log
# (zembra-process-*.log) behind fails the pass, by name.
run_ctest() {
    local tmp status=0 leftover
    tmp=$(mktemp -d /tmp/zembra-tests.XXXXXX)
    chmod 1777 "$tmp"  # the tests that run as an unprivileged user write here too
    TMPDIR="$tmp" ctest "$@" || status=$?
    leftover=$(find "$tmp" -name 'zembra-process-*' 2>/dev/null)
    rm -rf "$tmp"
    if [ -n "$leftover" ]; then
        echo "Tests left archiver logs behind:" >&2
        echo "$leftover" >&2
        [ $status -ne 0 ] || status=1
    fi
    return $status
}
"$root/scripts/build.sh" release
echo "== tests (release build)"
run_ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

"$root/scripts/build.sh" headless
echo "== tests (headless build, without Qt Widgets)"
run_ctest --test-dir "$root/build-headless" --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

if [ $sanitize -eq 1 ]; then
    "$root/scripts/build.sh" sanitize
    echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer build)"
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # The "large" tests (150 MB through the real arj) ran in the release pass.
    run_ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs" -LE large ${ctest_args[@]+"${ctest_args[@]}"}
    "$root/scripts/fuzz.sh" "$root/build-sanitize"

    "$root/scripts/build.sh" tsan
    echo "== thread tests (ThreadSanitizer build)"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
        run_ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" -L thread \
        ${ctest_args[@]+"${ctest_args[@]}"}
fi

if [ $formatted -eq 0 ]; then
    echo "== formatting: files differ (see the start of the run; scripts/check-format.sh)" >&2
    exit 1
fi
