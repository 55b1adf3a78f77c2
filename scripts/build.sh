#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [-j N] [release|sanitize|headless|tsan] [extra cmake arguments...]
# release:  build/          (g++, warnings as errors; extra arguments override, e.g. the run
#                            script builds without tests and benchmarks)
# sanitize: build-sanitize/ (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzzers)
# headless: build-headless/ (g++, -DZEMBRA_GUI=OFF: the engine, the command-line tools and
#                            their tests without Qt Widgets; no benchmarks)
# tsan:     build-tsan/     (clang, ThreadSanitizer; only the thread tests, target thread_tests)
# -j N (or JOBS=N) caps the parallel compile jobs (default: one per processor); -j wins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
case "${1:-}" in
    -j) jobs=${2:?-j needs a number}; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
esac
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "$(basename "$0"): -j needs a positive number, not '$jobs'" >&2; exit 2; }
kind=${1:-release}
shift || true
targets=()

case "$kind" in
    release)
        dir="$root/build"
        args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRA_WERROR=ON -DZEMBRA_TESTS=ON -DZEMBRA_BENCH=ON) ;;
    sanitize)
        dir="$root/build-sanitize"
        args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DZEMBRA_SANITIZE=ON -DZEMBRA_FUZZ=ON -DZEMBRA_TESTS=ON -DZEMBRA_BENCH=OFF) ;;
    headless)
        dir="$root/build-headless"
        args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRA_WERROR=ON -DZEMBRA_GUI=OFF
              -DZEMBRA_TESTS=ON -DZEMBRA_BENCH=OFF) ;;
    tsan)
        dir="$root/build-tsan"
        args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DZEMBRA_TSAN=ON -DZEMBRA_GUI=OFF -DZEMBRA_TESTS=ON -DZEMBRA_BENCH=OFF)
        targets=(--target thread_tests) ;;
    *) echo "usage: $(basename "$0") [-j N] [release|sanitize|headless|tsan] [cmake arguments...]" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "$jobs" ${targets[@]+"${targets[@]}"}
