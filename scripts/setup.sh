#!/usr/bin/env bash
# Installs the Debian packages Zembra needs.
#   scripts/setup.sh run     what building and running the program need (scripts/run.sh)
#   scripts/setup.sh test    that and what the tests, the sanitizer builds, the benchmarks, the
#                            package checks and the dupe kit add (scripts/test.sh; the default)
#   scripts/setup.sh --list run|test   prints the packages of a set, one a line, installs nothing
# Idempotent: installs only what is missing. Uses sudo when not run as root.
set -euo pipefail

run_packages=(
    build-essential g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libsqlite3-dev libmariadb-dev zlib1g-dev libcli11-dev libxcb1-dev
    librsvg2-bin help2man
    arj fonts-dejavu-core
)
test_packages=(
    git
    mariadb-server mariadb-client mariadb-plugin-mroonga
    googletest libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev
    clang libclang-rt-14-dev clang-format
    zip unzip p7zip-full python3 cksfv
    desktop-file-utils appstream dpkg-dev file lintian
    xvfb openbox metacity x11-utils xdotool wmctrl
    debootstrap
)

usage() { echo "usage: $(basename "$0") [--list] [run|test]" >&2; exit 2; }
list=0
if [ "${1:-}" = "--list" ]; then
    list=1
    shift
fi
[ $# -le 1 ] || usage
case "${1:-test}" in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *) usage ;;
esac
if [ $list -eq 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [[ "$status" != *"install ok installed"* ]]; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# The tests and the dupe kit start MariaDB servers of their own; the packaged service is not used.
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
