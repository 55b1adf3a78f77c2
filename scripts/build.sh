#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [release|sanitize|headless|tsan] [extra cmake arguments...]
# release:  build/          (g++, warnings as errors; extra arguments override, e.g. the run
#                            script builds without tests and benchmarks)
# sanitize: build-sanitize/ (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzzers)
# headless: build-headless/ (g++, -DZEMBRA_GUI=OFF: the engine, the command-line tools and
#                            their tests without Qt Widgets; no benchmarks)
# tsan:     build-tsan/     (clang, ThreadSanitizer; only the thread tests, target thread_tests)
# JOBS caps the parallel compile jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
jobs=${JOBS:-$(nproc)}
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
    *) echo "usage: $0 [release|sanitize|headless|tsan]" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "$jobs" ${targets[@]+"${targets[@]}"}
