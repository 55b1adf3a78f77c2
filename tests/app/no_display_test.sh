#!/usr/bin/env bash
# The window programs started without a display: one line that says so, exit status 1 (not
# Qt's abort with its advice to reinstall), and no settings store made.
set -uo pipefail
bin=${1:?bin folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'hello\r\n' >"$work/a.nfo"
fail=0
for display in none ":$((RANDOM % 1000 + 5000))"; do
    for command in "zembra" "zembra-nfo $work/a.nfo"; do
        if [ "$display" = none ]; then
            env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
        else
            env=(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display")
        fi
        # shellcheck disable=SC2086
        "${env[@]}" ZEMBRA_REGISTRY_FILE="$work/settings.sqlite" "$bin"/$command \
            >"$work/out" 2>"$work/err" </dev/null
        status=$?
        what="$command with display $display"
        [ "$status" -eq 1 ] || { echo "FAIL: $what: exit $status"; fail=1; }
        [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "FAIL: $what: not one line:"; cat "$work/err"; fail=1; }
        grep -q "^${command%% *}: .*display" "$work/err" || { echo "FAIL: $what: $(cat "$work/err")"; fail=1; }
        [ "$display" = none ] || grep -qF "DISPLAY=$display" "$work/err" ||
            { echo "FAIL: $what does not name the display: $(cat "$work/err")"; fail=1; }
        [ ! -e "$work/settings.sqlite" ] || { echo "FAIL: $what made the settings store"; fail=1; }
    done
done
[ "$fail" -eq 0 ] && echo "zembra and zembra-nfo say there is no display and end with status 1"
exit "$fail"
