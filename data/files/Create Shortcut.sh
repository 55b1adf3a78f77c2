#!/bin/sh
# Makes a launcher for Zembra, the program lying beside this script.
#   "Create Shortcut.sh" Desktop     a launcher on the desktop
#   "Create Shortcut.sh" Startmenu   an entry in the applications menu
#   "Create Shortcut.sh" Programs    an entry in the applications menu's own Zembra folder
set -eu

here=$(cd "$(dirname "$0")" && pwd)
program="$here/zembra"
data_home=${XDG_DATA_HOME:-"$HOME/.local/share"}

case "${1:-}" in
    Desktop)
        desktop=${XDG_DESKTOP_DIR:-}
        if [ -z "$desktop" ] && command -v xdg-user-dir >/dev/null 2>&1; then
            desktop=$(xdg-user-dir DESKTOP)
        fi
        [ -n "$desktop" ] || desktop="$HOME/Desktop"
        target="$desktop/zembra.desktop" ;;
    Startmenu)
        target="$data_home/applications/zembra.desktop" ;;
    Programs)
        target="$data_home/applications/zembra/zembra.desktop" ;;
    *)
        echo "usage: $0 Desktop|Startmenu|Programs" >&2
        exit 2 ;;
esac

# The Exec key quotes the path; inside the quotes ", `, $ and \ take a backslash, and the
# key's own escaping doubles every backslash.
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')

mkdir -p "$(dirname "$target")"
temporary="$target.$$"
cat >"$temporary" <<ENTRY
[Desktop Entry]
Type=Application
Name=Zembra
GenericName=Release packager
Comment=Packages a folder into a release with NFO and file_id.diz
Exec="$quoted"
Path=$here
Icon=zembra
Terminal=false
Categories=Utility;Archiving;
ENTRY
chmod 755 "$temporary"
mv -f "$temporary" "$target"
echo "$target"
