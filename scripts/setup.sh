#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zembra needs.
# Idempotent: installs only what is missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential g++ cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libsqlite3-dev libmariadb-dev mariadb-server mariadb-client
    googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libdeflate-dev
    clang libclang-rt-14-dev clang-format
    arj zip unzip p7zip-full python3 desktop-file-utils fonts-dejavu-core
    xvfb openbox x11-utils xdotool wmctrl librsvg2-bin help2man appstream dpkg-dev file
    libcli11-dev cksfv
    mariadb-plugin-mroonga
    debootstrap
)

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
