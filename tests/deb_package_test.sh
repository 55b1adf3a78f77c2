#!/usr/bin/env bash
# Builds the Debian package from the build (cpack -G DEB) and inspects it: dependencies worked
# out from the binaries, the menu entry, metainfo and icon, the commands on PATH with their man
# pages, the dupe kit and the data files beside the program. The unpacked program answers.
set -euo pipefail
build=${1:?build dir}
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh test installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/zembra_*_*.deb)
info=$(dpkg-deb -I "$deb")
contents=$(dpkg-deb -c "$deb")

fail=0
expect() {  # what, pattern, text
    if ! grep -qE -- "$2" <<<"$3"; then
        echo "FAIL: $1 (no match for $2)"
        fail=1
    fi
}
expect "package name" "^ Package: zembra$" "$info"
expect "Qt from the binaries" "^ Depends:.*libqt6widgets6" "$info"
expect "MariaDB client from the binaries" "^ Depends:.*libmariadb3" "$info"
expect "font" "^ Depends:.*fonts-dejavu-core" "$info"
expect "archiver" "^ Recommends:.*arj" "$info"
for command in zembra zembra-pack zembra-zip zembra-registry zembra-dupe-import zembra-check; do
    expect "$command on PATH" "\./usr/bin/$command -> \.\./lib/zembra/$command$" "$contents"
    expect "$command program" "\./usr/lib/zembra/$command$" "$contents"
    expect "$command man page" "\./usr/share/man/man1/$command\.1" "$contents"
done
# Every command on PATH, also one added later, has its man page.
commands=$(sed -nE 's|.* \./usr/bin/([^ /]+)( -> .*)?$|\1|p' <<<"$contents")
[ -n "$commands" ] || { echo "FAIL: no commands in usr/bin"; fail=1; }
for command in $commands; do
    expect "$command man page" "\./usr/share/man/man1/$command\.1(\.gz)?$" "$contents"
done
for file in share/applications/org.example.zembra.desktop \
    share/metainfo/org.example.zembra.metainfo.xml \
    share/icons/hicolor/scalable/apps/zembra.svg share/icons/hicolor/48x48/apps/zembra.png \
    share/icons/hicolor/256x256/apps/zembra.png \
    share/bash-completion/completions/zembra-pack share/bash-completion/completions/zembra-zip \
    lib/zembra/scripts/dupe-db.sh lib/zembra/tools/dupe/schema.sql \
    lib/zembra/clean/tolvane98.nfo lib/zembra/clean/file_id.diz lib/zembra/otherfiles/brask98.nfo \
    "lib/zembra/Create Shortcut.sh" lib/zembra/Zembra.html lib/zembra/readme.txt; do
    expect "$file" "\./usr/$file$" "$contents"
done
expect "kit script executable" "^-rwxr-xr-x .* \./usr/lib/zembra/scripts/dupe-db\.sh$" "$contents"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/org.example.zembra.desktop" || fail=1
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.zembra.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail=1; }
grep -q "^Exec=zembra " "$work/root/usr/share/applications/org.example.zembra.desktop" || fail=1
version=$("$work/root/usr/bin/zembra" --version) || fail=1
[ "$version" = "zembra $(dpkg-deb -f "$deb" Version)" ] || { echo "FAIL: version '$version'"; fail=1; }

# The completions offer the commands' own options, read from their --help.
complete_word() {  # script command word -> the offered words
    PATH="$work/root/usr/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=("$2" "$3"); COMP_CWORD=1
        "_${2//-/_}"; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
completions="$work/root/usr/share/bash-completion/completions"
expect "zembra-pack completes --source" "^--source$" \
    "$(complete_word "$completions/zembra-pack" zembra-pack --so)"
expect "zembra-zip completes --recurse" "^--recurse$" \
    "$(complete_word "$completions/zembra-zip" zembra-zip --rec)"
expect "zembra-check completes --json" "^--json$" \
    "$(complete_word "$completions/zembra-check" zembra-check --js)"

[ "$fail" -eq 0 ] || exit 1
echo "$(basename "$deb") holds the menu entry, the commands, their man pages and the data files"
