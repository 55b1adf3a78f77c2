#!/usr/bin/env bash
# Takes the picture of Zembra's installed menu entry for the README: unpacks the Debian package,
# lets jgmenu read the applications menu from its desktop entries (the package's first) under
# Xvfb, and saves the Accessories part, where the entry lands.
#   scripts/menu-screenshot.sh PACKAGE.deb OUTPUT.png
set -euo pipefail
# Needs jgmenu, Xvfb, xdotool and ImageMagick's import (not part of scripts/setup.sh).
deb=${1:?package}
output=${2:?picture}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
export XDG_DATA_DIRS="$work/root/usr/share:/usr/share" HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
Xvfb -displayfd 3 -screen 0 320x140x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
# The Accessories section of the menu jgmenu makes from the desktop entries.
jgmenu_run apps | awk '/^\^tag\(apps-dir-Accessories\)/ {on=1; next} /^\^tag/ {on=0} on && NF' \
    >"$work/menu.csv"
grep -q "^Zembra" "$work/menu.csv" || { echo "no Zembra entry in the menu"; exit 1; }
cat >"$work/jgmenurc" <<'RC'
position_mode = fixed
menu_halign = left
menu_valign = top
menu_margin_x = 0
menu_margin_y = 0
menu_width = 320
icon_size = 32
icon_theme = hicolor
font = DejaVu Sans 12
item_height = 40
color_menu_bg = #2b2f36 100
color_sel_bg = #3d6fb5 100
color_norm_fg = #eeeeee 100
color_sel_fg = #ffffff 100
RC
jgmenu --simple --config-file="$work/jgmenurc" --csv-file="$work/menu.csv" >/dev/null 2>&1 &
pids+=($!)
sleep 2
xdotool mousemove 60 70
sleep 0.5
import -window root "$output"
echo "wrote $output"
