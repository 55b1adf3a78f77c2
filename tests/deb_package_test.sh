#!/usr/bin/env bash
# Builds the Debian package from the build (cpack -G DEB) and inspects it: dependencies worked
# out from the binaries, the menu entry, metainfo and icon, the commands on PATH with their man
# pages, the dupe kit and the data files beside the program. The unpacked program answers.
# lintian finds no error and no warning, and no file holds the build's folders or home folder.
set -euo pipefail
build=${1:?build dir}
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian; do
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
    "lib/zembra/Create Shortcut.sh"; do
    expect "$file" "\./usr/$file$" "$contents"
done
expect "kit script executable" "^-rwxr-xr-x .* \./usr/lib/zembra/scripts/dupe-db\.sh$" "$contents"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/org.example.zembra.desktop" || fail=1
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.zembra.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail=1; }
grep -q "^Exec=zembra " "$work/root/usr/share/applications/org.example.zembra.desktop" || fail=1
version=$("$work/root/usr/bin/zembra" --version | head -1) || fail=1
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

# The documentation folder, and the help files linked from beside the program.
for file in copyright changelog.gz readme.txt Zembra.html; do
    expect "doc $file" "\./usr/share/doc/zembra/$file$" "$contents"
done
for file in readme.txt Zembra.html; do
    expect "$file beside the program" "\./usr/lib/zembra/$file -> \.\./\.\./share/doc/zembra/$file$" \
        "$contents"
done
zcat "$work/root/usr/share/doc/zembra/changelog.gz" | head -1 |
    grep -q "^zembra ($(dpkg-deb -f "$deb" Version)) " || { echo "FAIL: changelog's version"; fail=1; }
grep -q "^Icon=zembra$" "$work/root/usr/share/applications/zembra-nfo.desktop" ||
    { echo "FAIL: zembra-nfo.desktop has no Icon=zembra"; fail=1; }
# Man pages: compressed, with the sections a reader looks for; zembra-pack's tables and example
# one line each as --help prints them.
for page in "$work"/root/usr/share/man/man1/*; do
    [[ "$page" == *.1.gz ]] || { echo "FAIL: uncompressed man page $(basename "$page")"; fail=1; continue; }
    text=$(zcat "$page")
    for section in NAME SYNOPSIS DESCRIPTION '"SEE ALSO"'; do
        grep -q "^\.SH $section" <<<"$text" || { echo "FAIL: $(basename "$page") has no $section"; fail=1; }
    done
done
pack_page=$(MANWIDTH=100 man -l "$work/root/usr/share/man/man1/zembra-pack.1.gz" 2>/dev/null | col -b)
for section in FILES ENVIRONMENT; do
    grep -q "^$section" <<<"$pack_page" || { echo "FAIL: zembra-pack.1 has no $section"; fail=1; }
done
expect "zembra-pack.1 names ZEMBRA_REGISTRY_FILE" "^ +ZEMBRA_REGISTRY_FILE$" "$pack_page"
expect "zembra-pack.1 arj compression line whole" \
    "^ +arj compression: 0 store \(no compression\), 1 good compression \(default\),$" "$pack_page"
expect "zembra-pack.1 example whole" "^ +zembra-pack --source [^ ]+ .*[\\]$" "$pack_page"
# The binaries are hardened as Debian's are: bind now and fortified libc calls. A sanitizer
# build (never packaged for users) has neither, and its instrumentation names source files.
sanitized=$(sed -n 's/^ZEMBRA_SANITIZE:BOOL=//p' "$build/CMakeCache.txt")
released=1
[ "$sanitized" != ON ] || released=0
for binary in "$work"/root/usr/lib/zembra/zembra*; do
    [ "$released" -eq 1 ] || break
    expect "$(basename "$binary") bound now" "FLAGS.*BIND_NOW" "$(readelf -d "$binary")"
    expect "$(basename "$binary") fortified" "UND __[a-z]+_chk@" "$(readelf -W --dyn-syms "$binary")"
done

# Nothing in the package holds the folders of this build or the builder's home.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
for folder in "$(realpath "$build")" "$source" "$HOME"; do
    [ -n "$folder" ] && [ "$folder" != / ] && [ "$released" -eq 1 ] || continue
    held=$(grep -rlF -- "$folder/" "$work/root" || true)
    for page in "$work"/root/usr/share/man/man1/*.gz; do
        if zcat "$page" | grep -F -- "$folder/" >/dev/null; then held+=" $page"; fi
    done
    [ -z "$held" ] || { echo "FAIL: the package holds $folder: $held"; fail=1; }
done

# lintian: no errors and no warnings (informational tags are left).
if ! lintian --fail-on error,warning "$deb" \
    >"$work/lintian.log" 2>&1; then
    echo "FAIL: lintian"; cat "$work/lintian.log"; fail=1
fi

[ "$fail" -eq 0 ] || exit 1
echo "$(basename "$deb") holds the menu entry, the commands, their man pages and the data files"
