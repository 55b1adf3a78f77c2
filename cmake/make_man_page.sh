#!/usr/bin/env bash
# make_man_page.sh COMMAND NAME SUMMARY VERSION OUTPUT INCLUDE SEE_ALSO...
# A man page made by help2man from the command's --help and --version, with the sections of
# INCLUDE (SYNOPSIS, FILES, ENVIRONMENT, ...) and SEE ALSO naming the other commands.
# help2man fills every paragraph; the blocks of --help that are laid out by hand (a heading
# such as "Example:" or "... levels:" and its indented lines) are set verbatim in a section of
# their own instead. A command that answers neither --help nor --version gets a short page
# that says so, with a warning, so the build goes on.
set -uo pipefail
command=$1 name=$2 summary=$3 version=$4 output=$5 include=$6
shift 6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# By its bare name, so that a usage line made from argv[0] holds no build path.
if ! PATH="$(dirname "$command"):$PATH" "$name" --help >"$work/help" 2>/dev/null </dev/null; then
    echo "warning: $name does not answer --help yet; writing a short man page" >&2
    title=$(tr a-z A-Z <<<"$name")
    printf '.TH %s 1\n.SH NAME\n%s \\- %s\n.SH DESCRIPTION\nRun\n.B %s\nwithout arguments for its usage.\n' \
        "$title" "$name" "$summary" "$name" >"$output"
    exit 0
fi

# Split --help: the hand-laid blocks go to the include file as verbatim sections, the rest to
# help2man through a stand-in command.
awk -v text="$work/text" -v verbatim="$work/verbatim" '
    function roff(line) {
        gsub(/\\/, "\\e", line); gsub(/-/, "\\-", line)
        if (line ~ /^[.'"'"']/) line = "\\&" line
        return line
    }
    /^[^ \t].*:$/ {
        block = ($0 ~ /^Examples?:$/ || $0 ~ / levels:$/)
        if (block) {
            heading = toupper(substr($0, 1, length($0) - 1))
            print "[" heading "]\n.nf" >> verbatim
            open = 1
            next
        }
        if (open) { print ".fi\n" >> verbatim; open = 0 }
    }
    open && /^$/ { print "" >> verbatim; next }
    open && /^[ \t]/ { sub(/^  /, ""); print roff($0) >> verbatim; next }
    open { print ".fi\n" >> verbatim; open = 0 }
    { print >> text }
    END { if (open) print ".fi" >> verbatim }
' "$work/help"
touch "$work/verbatim"
{
    cat "$include"
    echo
    cat "$work/verbatim"
    if [ $# -gt 0 ]; then
        echo "[SEE ALSO]"
        first=1
        for other in "$@"; do
            [ $first -eq 1 ] || echo ","
            printf '.BR %s (1)' "$other"
            first=0
        done
        echo
    fi
} >"$work/include.h2m"

cat >"$work/$name" <<STUB
#!/bin/sh
case "\$1" in
    --help) cat "$work/text" ;;
    *) exec "$command" "\$@" ;;
esac
STUB
chmod +x "$work/$name"
help2man --no-info "--name=$summary" "--include=$work/include.h2m" "--output=$output" \
    "$work/$name" >/dev/null 2>&1 ||
    help2man --no-info "--name=$summary" "--include=$work/include.h2m" \
        "--version-string=$version" "--output=$output" "$work/$name" >/dev/null || exit 1
