#!/usr/bin/env bash
# scripts/setup.sh's two sets: "run" holds what building and starting the program need and
# none of what only the tests use; "test" holds all of "run" and the test tools; every name is
# a package apt knows.
set -euo pipefail
root=${1:?source dir}
setup="$root/scripts/setup.sh"
run=$("$setup" --list run)
test=$("$setup" --list test)
fail=0
[ -n "$run" ] || { echo "FAIL: empty run set"; fail=1; }
for p in $run; do
    grep -qx -- "$p" <<<"$test" || { echo "FAIL: $p is in the run set but not the test set"; fail=1; }
done
# The build without tests and benchmarks, the window and the recommended archiver.
for p in cmake ninja-build qt6-base-dev libsqlite3-dev libmariadb-dev zlib1g-dev libcli11-dev \
    help2man librsvg2-bin arj fonts-dejavu-core; do
    grep -qx -- "$p" <<<"$run" || { echo "FAIL: the run set lacks $p"; fail=1; }
done
# What only the tests, the sanitizer builds and the package checks use.
for p in mariadb-server mariadb-plugin-mroonga clang googletest libbenchmark-dev debootstrap xvfb \
    lintian; do
    grep -qx -- "$p" <<<"$test" || { echo "FAIL: the test set lacks $p"; fail=1; }
    ! grep -qx -- "$p" <<<"$run" || { echo "FAIL: the run set holds the test tool $p"; fail=1; }
done
for p in $test; do
    apt-cache show --no-all-versions "$p" >/dev/null 2>&1 || { echo "FAIL: apt knows no package $p"; fail=1; }
done
if "$setup" --list bogus 2>/dev/null; then echo "FAIL: an unknown set is accepted"; fail=1; fi
[ $fail -eq 0 ] && echo "run set: $(wc -w <<<"$run") packages, test set: $(wc -w <<<"$test")"
exit $fail
