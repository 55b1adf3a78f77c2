#!/usr/bin/env bash
# Every installed command answers --help and --version (with the copyright and licence lines)
# on stdout with exit status 0, and a wrong option with exit status 2 and the one wording.
# Commands named in KNOWN_GAPS do not yet and are only listed.
set -uo pipefail
build=${1:?build dir}
KNOWN_GAPS=(${ZEMBRA_HELP_KNOWN_GAPS-})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null || exit 1
export QT_QPA_PLATFORM=offscreen ZEMBRA_REGISTRY_FILE="$work/settings.sqlite"
cd "$work"

fail=0
checked=0
for path in "$work"/root/usr/bin/*; do
    command=$(basename "$path")
    gap=0
    for known in "${KNOWN_GAPS[@]}"; do [ "$known" = "$command" ] && gap=1; done
    problems=()
    out=$("$path" --help 2>/dev/null </dev/null); status=$?
    [ "$status" -eq 0 ] || problems+=("--help exit $status")
    grep -qi "usage" <<<"$out" || problems+=("--help has no usage on stdout")
    out=$("$path" --version 2>/dev/null </dev/null); status=$?
    [ "$status" -eq 0 ] || problems+=("--version exit $status")
    grep -q "[0-9]\.[0-9]" <<<"$out" || problems+=("--version prints no version")
    grep -q "^Copyright (C) " <<<"$out" || problems+=("--version has no copyright line")
    grep -q "^License " <<<"$out" || problems+=("--version has no licence line")
    err=$("$path" --no-such-option 2>&1 >/dev/null </dev/null); status=$?
    [ "$status" -eq 2 ] || problems+=("wrong option exit $status")
    # One wording for every tool, naming the option and the program.
    expected="$command: unrecognized option '--no-such-option'"$'\n'"Try '$command --help' for more information."
    [ "$err" = "$expected" ] || problems+=("wrong option says: $err")
    err=$("$path" --help=x 2>&1 >/dev/null </dev/null); status=$?
    [ "$status" -eq 2 ] || problems+=("--help=x exit $status")
    if [ ${#problems[@]} -eq 0 ]; then
        [ "$gap" -eq 1 ] && echo "note: $command now answers; take it off the known gaps"
        checked=$((checked + 1))
    elif [ "$gap" -eq 1 ]; then
        echo "known gap: $command: ${problems[*]}"
    else
        echo "FAIL: $command: ${problems[*]}"
        fail=1
    fi
done
# Nothing may have been taken as a folder or file name.
[ -z "$(ls -A "$work" | grep -v -e '^root$' -e '^settings.sqlite')" ] ||
    { echo "FAIL: a command made files: $(ls "$work")"; fail=1; }
[ "$checked" -gt 0 ] || { echo "FAIL: no command checked"; fail=1; }
[ "$fail" -eq 0 ] && echo "$checked commands answer --help, --version and a wrong option"
exit "$fail"
