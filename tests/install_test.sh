#!/usr/bin/env bash
# Installs the build into a temporary folder and makes a release with the installed zembra-pack:
# the commands in bin/ must find the templates installed beside the program.
set -euo pipefail
build=${1:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >/dev/null
bin="$work/root/usr/local/bin"
mkdir -p "$work/source/sub" "$work/base"
head -c 300000 /dev/urandom > "$work/source/data.bin"
echo "read me" > "$work/source/sub/notes.txt"
ZEMBRA_REGISTRY_FILE="$work/settings.sqlite" "$bin/zembra-pack" --source "$work/source" \
    --base "$work/base" --archiver arj --release-name "Install Check" > "$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
zip="$work/base/Install.Check-VLT/vlt-ic01.zip"
unzip -tq "$zip"
# The listing is read whole first: grep -q ending the pipe early would fail it under pipefail.
listing=$(unzip -l "$zip")
grep -q "tolvane98.nfo" <<<"$listing"
grep -q "file_id.diz" <<<"$listing"
echo "installed zembra-pack made $zip"
