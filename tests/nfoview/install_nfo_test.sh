#!/usr/bin/env bash
# Installs the build into a temporary folder: zembra-nfo is linked into bin/, its desktop entry
# validates and opens text/x-nfo, and the type's globs are *.nfo and *.diz: ours adds only
# *.diz, so the database merged with shared-mime-info's lists each glob once.
set -euo pipefail
build=${1:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >/dev/null
root="$work/root/usr/local"
printf '\xdb\xdb\r\n' > "$work/a.nfo"
[ "$("$root/bin/zembra-nfo" --text "$work/a.nfo")" = "██" ]
desktop-file-validate "$root/share/applications/zembra-nfo.desktop"
grep -qx 'MimeType=text/x-nfo;' "$root/share/applications/zembra-nfo.desktop"
grep -qx 'Exec=zembra-nfo %f' "$root/share/applications/zembra-nfo.desktop"
mime="$root/share/mime/packages/zembra-nfo-mime.xml"
python3 - "$mime" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
types = ET.parse(sys.argv[1]).getroot().findall("m:mime-type", ns)
assert [t.get("type") for t in types] == ["text/x-nfo"], types
globs = sorted(g.get("pattern") for g in types[0].findall("m:glob", ns))
assert globs == ["*.diz"], globs
PY
system=/usr/share/mime/packages/freedesktop.org.xml
if [ -f "$system" ] && command -v update-mime-database >/dev/null; then
    mkdir -p "$work/mime/packages"
    cp "$system" "$mime" "$work/mime/packages/"
    update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; exit 1; }
    globs=$(grep ':text/x-nfo:' "$work/mime/globs2" | cut -d: -f3 | sort)
    [ "$globs" = $'*.diz\n*.nfo' ] || { echo "FAIL: merged globs of text/x-nfo: $globs"; exit 1; }
fi
echo "zembra-nfo, its desktop entry and text/x-nfo installed"
