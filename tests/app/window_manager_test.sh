#!/usr/bin/env bash
# The real program under Xvfb with a real window manager (openbox), which frames its windows:
# five starts and closes keep the stored placement, a window stored off the screen comes back
# onto it, and the options dialog opens at the same place every time. Then on a 1920x1080
# screen at twice the scale, a size stored at the normal scale opens fitted to the screen.
# Last the progress window under openbox and metacity: a fixed dialog frame whose title bar
# has no buttons where the window manager allows it (screenshots are left for a look), a
# minimise that takes its owner along, and a close that cancels.
set -euo pipefail
zembra=${1:?zembra executable}
settings_values=${2:?settings_values executable}
show_progress=${3:?show_progress_window executable}
progress_shot=${4:?screenshot file of the progress window}

if ! command -v Xvfb >/dev/null; then
    echo "SKIPPED: Xvfb is not installed (scripts/setup.sh test installs it)"
    exit 77
fi
for tool in openbox xdotool wmctrl xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh test installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it succeeds, for at most about 20 s.
until_true() {
    for _ in $(seq 200); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "gave up waiting for: $*"
    return 1
}

# An X server of the screen size $1 with a window manager on it (the command after it,
# openbox without one), as DISPLAY.
start_display() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>>"$work/xvfb.log" &
    pids+=($!)
    until_true test -s "$work/display"
    export DISPLAY=":$(head -n1 "$work/display")"
    shift
    if [ $# -eq 0 ]; then set -- openbox --sm-disable; fi
    "$@" >>"$work/wm.log" 2>&1 &
    pids+=($!)
    until_true sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}
start_display 1280x1024

export QT_QPA_PLATFORM=xcb
export ZEMBRA_REGISTRY_FILE="$work/settings.sqlite"
"$settings_values" set "CurrentVersion='100" dontShowSplashScreen=1 WindowState=0

# The client area's absolute left, top, width and height of window $1.
client_area() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
visible_window() {
    xdotool search --onlyvisible --name "$1" | head -n1
}

# Starts the program and prints its main window's id once it is shown.
start_zembra() {
    "$zembra" >>"$work/zembra.log" 2>&1 &
    zembra_pid=$!
    until_true visible_window '^Zembra$'
    window=$(visible_window '^Zembra$')
    # The window manager has placed it once its frame is there.
    until_true sh -c "xprop -id $window _NET_FRAME_EXTENTS | grep -q ="
}
close_zembra() {
    wmctrl -i -c "$window"
    wait "$zembra_pid"
}

# Ctrl+P opens the options dialog. A key sent while the window is still busy can be lost on a
# loaded machine, so it is sent again, with the window activated, until the dialog shows.
open_options() {
    for attempt in $(seq 10); do
        if [ "$attempt" -eq 1 ]; then
            xdotool key --window "$window" ctrl+p
        else
            xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+p || true
        fi
        for _ in $(seq 30); do
            if [ -n "$(visible_window '^Zembra - Options$')" ]; then return 0; fi
            sleep 0.1
        done
    done
    echo "gave up waiting for the options dialog"
    return 1
}

fail=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: got '$2', expected '$3'"
        fail=1
    fi
}

# The desktop entry's StartupWMClass is the window's class, so docks group the window with it.
entry="$(dirname "$0")/../../data/desktop/org.example.zembra.desktop"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wm_class" ] || { echo "FAIL: $entry has no StartupWMClass"; fail=1; }

"$settings_values" set WindowLeft=100 WindowTop=120 WindowWidth=676 WindowHeight=490
for run in 1 2 3 4 5; do
    start_zembra
    [ "$run" -ne 1 ] || check "window class" "$(xprop -id "$window" WM_CLASS | sed 's/.*", "//; s/"$//')" \
        "$wm_class"
    check "run $run: window on the screen" "$(client_area "$window")" "100 120 676 490"
    close_zembra
    check "run $run: stored placement" "$("$settings_values" get WindowLeft WindowTop WindowWidth \
        WindowHeight | tr '\n' ' ')" "100 120 676 490 "
done

# Stored far off the screen: the window opens on it with its title bar reachable.
"$settings_values" set WindowLeft=-3000 WindowTop=-2000
start_zembra
read -r left top width height < <(client_area "$window")
frame_top=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//' | cut -d, -f3 | tr -d ' ')
if (( left < 0 || top - frame_top < 0 || left + width > 1280 || top + height > 1024 )); then
    echo "FAIL: window stored off the screen opened at $left,$top ${width}x$height"
    fail=1
fi
check "restored size" "$width $height" "676 490"

# The options dialog, shown twice, opens centred at the same place both times.
for showing in 1 2; do
    open_options
    dialog=$(visible_window '^Zembra - Options$')
    until_true sh -c "xprop -id $dialog _NET_FRAME_EXTENTS | grep -q ="
    read -r left top width height < <(client_area "$dialog")
    check "options dialog, showing $showing" "$left $top" "$(( (1280 - width) / 2 )) $(( (1024 - height) / 2 ))"
    wmctrl -i -c "$dialog"
    until_true sh -c "! xdotool search --onlyvisible --name '^Zembra - Options\$' | grep -q ."
done
close_zembra

# Twice the scale on 1920x1080: 960x540 for the window. 800x600 stored at the normal scale
# opens fitted into it, frame included, with its title bar on the screen.
start_display 1920x1080
export QT_SCALE_FACTOR=2
"$settings_values" set WindowLeft=100 WindowTop=120 WindowWidth=800 WindowHeight=600
start_zembra
read -r left top width height < <(client_area "$window")
read -r frame_left frame_right frame_top frame_bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
    sed 's/.*= *//' | tr -d ' ' | tr , ' ')
# xwininfo gives device pixels: twice the window's own.
if (( left - frame_left < 0 || top - frame_top < 0 || left + width + frame_right > 1920 ||
      top + height + frame_bottom > 1080 )); then
    echo "FAIL: at scale 2 the window opened at $left,$top ${width}x$height, beyond the 1920x1080 screen"
    fail=1
fi
close_zembra
unset QT_SCALE_FACTOR

# The progress window, owned by a window as the main window owns it, asks for a border and a
# title only, to be moved and nothing else. Its close, where a window manager shows one, is the
# window's Cancel. $1: the window manager's name, $2: the screenshot to leave.
start_progress() {
    rm -f "$work/progress_in" "$work/progress.out"
    mkfifo "$work/progress_in"
    "$show_progress" <"$work/progress_in" >"$work/progress.out" 2>>"$work/zembra.log" &
    progress_pid=$!
    pids+=("$progress_pid")
    exec 4>"$work/progress_in"
    until_true visible_window '^Progress$'
    progress=$(visible_window '^Progress$')
    owner=$(visible_window '^Owner$')
    until_true sh -c "xprop -id $progress _NET_FRAME_EXTENTS | grep -q ="
    check "$1: progress window's frame wish" "$(xprop -id "$progress" _MOTIF_WM_HINTS)" \
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0xa, 0x0, 0x0"
    actions=$(xprop -id "$progress" _NET_WM_ALLOWED_ACTIONS)
    grep -q "_NET_WM_ACTION_MOVE" <<<"$actions" ||
        { echo "FAIL: $1: the progress window cannot be moved: $actions"; fail=1; }
    rm -f "$2"
    echo "shot $2" >&4
    until_true grep -qx saved "$work/progress.out"
    [ -s "$2" ] || { echo "FAIL: $1: no screenshot at $2"; fail=1; }
}
# The window manager's own list of what it offers for the progress window holds none of the
# actions after $1, its name.
refuses_actions() {
    local wm=$1
    shift
    for action in "$@"; do
        if grep -q "_NET_WM_ACTION_$action\b" <<<"$actions"; then
            echo "FAIL: $wm offers $action for the progress window"
            fail=1
        fi
    done
}
wm_state() {
    xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'
}
in_state() {
    [ "$(wm_state "$1")" = "$2" ]
}
end_progress() {
    until_true grep -qx cancelled "$work/progress.out"
    exec 4>&-
    wait "$progress_pid" || { echo "FAIL: $1: the progress window's program ended with $?"; fail=1; }
}

# openbox honours the functions it takes from the hint (no resize, no maximise) but keeps its
# title buttons unless the whole title goes. Its minimise then takes the owner along, and
# bringing the owner back brings the progress window with it: the owner is never held off by
# a window out of sight.
start_display 1280x1024
start_progress openbox "$progress_shot"
refuses_actions openbox RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT
xdotool windowminimize "$progress"
until_true in_state "$owner" Iconic ||
    { echo "FAIL: the owner stayed up while the progress window was minimised"; fail=1; }
check "openbox: minimised progress window" "$(wm_state "$progress")" Iconic
wmctrl -i -a "$owner"
until_true in_state "$progress" Normal ||
    { echo "FAIL: bringing the owner back left the progress window minimised"; fail=1; }
wmctrl -i -c "$progress"
end_progress openbox

# A window manager that takes the whole hint (metacity) draws the title without a button.
if command -v metacity >/dev/null; then
    start_display 1280x1024 metacity --sm-disable --replace
    start_progress metacity "${progress_shot%.png}-metacity.png"
    refuses_actions metacity CLOSE MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE
    xdotool key --window "$progress" Escape
    end_progress metacity
else
    echo "FAIL: missing metacity (scripts/setup.sh test installs it)"
    fail=1
fi

if [ "$fail" -ne 0 ]; then
    echo "--- zembra's output"; cat "$work/zembra.log"
    exit 1
fi
echo "placement kept over five runs; off-screen window brought back; options dialog steady;" \
    "fitted to the screen at scale 2; progress window framed as a fixed dialog and minimised" \
    "with its owner"
