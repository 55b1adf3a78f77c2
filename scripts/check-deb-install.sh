#!/usr/bin/env bash
# scripts/check-deb-install.sh [options] [PACKAGE.deb]
#
# Installs Zembra's Debian package into a clean, minimal Debian 12 (bookworm) made with
# debootstrap, as a user does (`apt install ./zembra_*.deb`), and checks the installed program
# there: every command on PATH answers --help and --version, the libraries resolve, the menu
# entries are valid and start a command on PATH, the kit script and the data files are in place,
# a release is made with the recommended arj, and `apt remove` takes it all away again.
#
# Without PACKAGE.deb the package is built from the build (cpack -G DEB). Needs root, debootstrap
# and the network to a Debian mirror; takes a few minutes. Not part of the normal test run.
#
#   --build DIR      the build to make the package from (default: build/)
#   --mirror URL     Debian mirror (default: the one this machine's apt sources use)
#   --tarball FILE   debootstrap's package cache; made when missing, reused when present
#                    (default: ~/.cache/zembra/bookworm-minbase.tgz)
#   --keep DIR       build the system in DIR and leave it there (default: a temporary folder)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
mirror=""
tarball="${XDG_CACHE_HOME:-$HOME/.cache}/zembra/bookworm-minbase.tgz"
keep=""
deb=""
build="$here/build"
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --mirror) mirror=${2:?--mirror needs a URL}; shift 2 ;;
        --tarball) tarball=${2:?--tarball needs a file}; shift 2 ;;
        --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        -*) echo "check-deb-install.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) [ -z "$deb" ] || { echo "check-deb-install.sh: give one package (see --help)" >&2; exit 2; }
           deb=$1; shift ;;
    esac
done

[ "$(id -u)" -eq 0 ] || { echo "check-deb-install.sh: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
    { echo "check-deb-install.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

# The mirror this machine's apt uses for Debian itself.
if [ -z "$mirror" ]; then
    mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/*.sources \
        2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm$/ {print $2; exit}' \
        /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
fi

work=$(mktemp -d /tmp/zembra-deb-check.XXXXXX)
root=${keep:-$work/root}
cleanup() {
    # The mounts live in a namespace of their own and are gone; --one-file-system guards the
    # host all the same.
    [ -n "$keep" ] || rm -rf --one-file-system "$work"
}
trap cleanup EXIT

if [ -z "$deb" ]; then
    [ -f "$build/CPackConfig.cmake" ] ||
        { echo "check-deb-install.sh: no build in $build (scripts/build.sh release first)" >&2; exit 1; }
    echo "== building the package"
    cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
    deb=$(ls "$work"/package/zembra_*.deb)
fi
deb=$(realpath "$deb")
echo "== package: $deb"

if [ ! -s "$tarball" ]; then
    echo "== fetching bookworm's packages from $mirror into $tarball"
    mkdir -p "$(dirname "$tarball")"
    debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$work/fetch" "$mirror" \
        >"$work/fetch.log" 2>&1 || { tail -20 "$work/fetch.log"; exit 1; }
    mv "$tarball.part" "$tarball"
    rm -rf "$work/fetch"
fi
echo "== debootstrap bookworm (minbase) into $root"
mkdir -p "$root"
debootstrap --variant=minbase --unpack-tarball="$(realpath "$tarball")" bookworm "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; exit 1; }
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/root/"
package=$(basename "$deb")

# What runs inside the new system, as root there.
cat >"$root/root/check.sh" <<'EOF'
set -uo pipefail
package=$1
cd /root
fail=0
pass() { echo "PASS $*"; }
bad() { echo "FAIL $*"; fail=1; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

apt-get update -qq >/tmp/update.log 2>&1 || { cat /tmp/update.log; echo "FAIL apt-get update"; exit 1; }
# First without the Recommends, so that the libraries below resolve through Depends alone.
if apt-get install -y -q --no-install-recommends "./$package" >/tmp/install.log 2>&1; then
    pass "apt-get install --no-install-recommends ./$package"
else
    tail -30 /tmp/install.log; echo "FAIL apt-get install ./$package"; exit 1
fi
echo "  $(grep -c '^Setting up' /tmp/install.log) packages set up with it"

# Every file of the package is in place as packed.
if dpkg --verify zembra; then pass "dpkg --verify zembra"; else bad "dpkg --verify zembra"; fi

useradd -m tester

# Every command on PATH: found, its libraries resolve, --help to stdout with status 0, --version.
version=$(dpkg-query -W -f '${Version}' zembra)
commands=$(dpkg -L zembra | sed -n 's|^/usr/bin/||p' | grep -v /)
[ -n "$commands" ] || bad "no commands in /usr/bin"
for command in $commands; do
    path=$(command -v "$command") || { bad "$command not on PATH"; continue; }
    missing=$(ldd "$(readlink -f "$path")" | grep "not found")
    [ -z "$missing" ] || bad "$command: libraries not found: $missing"
    help=$("$command" --help 2>/tmp/help.err); status=$?
    if [ $status -eq 0 ] && [ -n "$help" ]; then pass "$command --help"; else
        bad "$command --help (status $status): $(head -3 /tmp/help.err)"; fi
    answer=$("$command" --version 2>&1)
    if grep -q "^$command .*$version" <<<"$answer" || grep -q "^$command $version" <<<"$answer"; then
        pass "$command --version: $answer"
    else bad "$command --version: $answer"; fi
    [ -f "/usr/share/man/man1/$command.1.gz" ] || [ -f "/usr/share/man/man1/$command.1" ] ||
        bad "$command has no man page"
done

# The menu entries are valid, start a command on PATH, and their icon is installed.
apt-get install -y -q --no-install-recommends desktop-file-utils >/tmp/validator.log 2>&1 ||
    bad "cannot install desktop-file-utils: $(tail -3 /tmp/validator.log)"
for entry in /usr/share/applications/org.example.zembra.desktop /usr/share/applications/zembra-nfo.desktop; do
    [ -f "$entry" ] || { bad "no $entry"; continue; }
    if problems=$(desktop-file-validate "$entry" 2>&1) && [ -z "$problems" ]; then
        pass "desktop-file-validate $entry"; else bad "desktop-file-validate $entry: $problems"; fi
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry" | head -1)
    if command -v "$exec" >/dev/null; then pass "$entry: Exec=$exec is on PATH"; else
        bad "$entry: Exec=$exec is not on PATH"; fi
    icon=$(sed -n 's/^Icon=//p' "$entry" | head -1)
    if [ -z "$icon" ] || ls /usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1; then
        pass "$entry: Icon=${icon:-none}"; else bad "$entry: icon $icon is not installed"; fi
done

# The kit script and the data files the program opens beside itself.
for file in /usr/lib/zembra/scripts/dupe-db.sh /usr/lib/zembra/tools/dupe/schema.sql \
    /usr/lib/zembra/clean/tolvane98.nfo /usr/lib/zembra/clean/file_id.diz \
    /usr/lib/zembra/otherfiles/brask98.nfo /usr/lib/zembra/Zembra.html /usr/lib/zembra/readme.txt \
    "/usr/lib/zembra/Create Shortcut.sh" /usr/share/metainfo/org.example.zembra.metainfo.xml \
    /usr/share/bash-completion/completions/zembra-pack /usr/share/bash-completion/completions/zembra-zip; do
    if [ -s "$file" ]; then pass "$file"; else bad "missing $file"; fi
done
[ -x /usr/lib/zembra/scripts/dupe-db.sh ] || bad "dupe-db.sh is not executable"
answer=$(/usr/lib/zembra/scripts/dupe-db.sh status /tmp/no-dupe-db 2>&1)
if [ "$answer" = "not running" ]; then pass "dupe-db.sh status runs"; else bad "dupe-db.sh status: $answer"; fi

# Then what `apt install ./zembra_*.deb` adds: the Recommends.
recommends=$(dpkg-query -W -f '${Recommends}' zembra | sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g')
if apt-get install -y -q $recommends >/tmp/recommends.log 2>&1; then pass "Recommends installed: $recommends"
else bad "apt-get install $recommends: $(tail -3 /tmp/recommends.log)"; fi

# The window program starts and keeps running (offscreen, as a new user: the first start
# asks for the options).
su tester -c 'cd; timeout 10 zembra' >/tmp/window.log 2>&1; status=$?
if [ $status -eq 124 ]; then pass "zembra starts and runs its window"; else
    bad "zembra ended with status $status: $(tail -5 /tmp/window.log)"; fi

# A release made with the installed program, its templates and the recommended arj, by a new
# user into the default base folder ~/Releases.
if su tester -c 'set -e; cd; mkdir -p src/tool; echo "hello" >src/tool/readme.txt
        head -c 200000 /dev/urandom >src/tool/data.bin
        zembra-pack --source src/tool --archiver arj --release-name "Some Tool" --yes \
            >pack.log 2>&1 || { cat pack.log; exit 1; }
        ls Releases/*/*.zip >/dev/null' >/tmp/pack.out 2>&1; then
    pass "zembra-pack made a release: $(su tester -c 'cd; ls Releases/*/' | tr '\n' ' ')"
else
    bad "zembra-pack: $(tail -5 /tmp/pack.out)"
fi
su tester -c 'cd; zembra-nfo --png nfo.png /usr/lib/zembra/clean/tolvane98.nfo && [ -s nfo.png ]' \
    >/tmp/nfo.out 2>&1 && pass "zembra-nfo draws the NFO template" || bad "zembra-nfo --png: $(cat /tmp/nfo.out)"

# apt remove takes it all away again.
apt-get remove -y -q zembra >/tmp/remove.log 2>&1 || bad "apt-get remove zembra"
left=$(ls -d /usr/lib/zembra /usr/bin/zembra* /usr/share/applications/*zembra* 2>/dev/null)
if [ -z "$left" ]; then pass "apt-get remove zembra leaves nothing"; else bad "left after remove: $left"; fi
exit $fail
EOF

echo "== installing and checking in the new system"
# The mounts belong to a mount namespace of this run only, so nothing is left mounted.
status=0
unshare --mount --propagation private bash -c '
    set -e
    root=$1; package=$2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    chroot "$root" /bin/bash /root/check.sh "$package"
' _ "$root" "$package" || status=$?
if [ "$status" -eq 0 ]; then
    echo "== $package installs and works on a clean Debian 12"
else
    echo "== $package: installation check FAILED"
fi
exit "$status"
