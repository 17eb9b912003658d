#!/usr/bin/env bash
# The built program as a whole, under a display: command-line refusals, start and close, and one
# decode as a user does it (type the path and password, press Enter, accept the proposed name).
# Usage: process_test.sh PROGRAM CLOSE_WINDOW
set -uo pipefail
program=$1
close_window=$2
title="Norvalent File Decoder"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"

# Waits up to 20 s for the process to end and checks its exit status.
exits_with() { # exits_with STATUS PID
    local status
    for _ in $(seq 200); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$2" 2>/dev/null; then
        echo "  still running 20 s after its window was asked to close"; kill -9 "$2"; wait "$2"; return 1
    fi
    wait "$2"; status=$?
    [ "$status" -eq "$1" ] || { echo "  exit status $status, expected $1"; return 1; }
}

refused_without_window() {
    timeout 20 "$program" "$@" >"$work/out" 2>&1
    local status=$?
    [ "$status" -eq 255 ] || { echo "  exit status $status"; return 1; }
    grep -q -i "usage" "$work/out" || { echo "  no usage report"; return 1; }
}

check "--help ends with status 255 and the usage report" refused_without_window --help
check "-h ends with status 255" refused_without_window -h
check "a file argument ends with status 255" refused_without_window "$work/notes.xml.enc"
check "an unknown option ends with status 255" refused_without_window --bogus

opens_and_closes() {
    "$program" "$@" &
    local pid=$! window
    window=$(window_of "$pid" "^$title\$")
    [ -n "$window" ] || { echo "  no window"; kill "$pid"; return 1; }
    "$close_window" "$window"
    exits_with 0 "$pid"
}
check "starts with its window and ends with 0 when it is closed" opens_and_closes
check "--verbose opens the window" opens_and_closes --verbose

decodes_as_a_user_would() {
    printf '<?xml version="1.0"?>\n<notes>typed by hand</notes>\n' > "$work/notes.xml"
    openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:end-to-end \
        -in "$work/notes.xml" -out "$work/notes.xml.enc"
    mv "$work/notes.xml" "$work/expected.xml"
    "$program" &
    local pid=$! window dialog
    window=$(window_of "$pid" "^$title\$")
    [ -n "$window" ] || { echo "  no window"; kill "$pid"; return 1; }
    focus "$window"; sleep 0.3
    xdotool type --delay 5 "$work/notes.xml.enc"
    xdotool key Tab Tab ctrl+a; xdotool type --delay 5 "end-to-end"
    xdotool key Return
    dialog=$(window_of "$pid" "^Save decoded file\$")
    [ -n "$dialog" ] || { echo "  no save dialog"; kill "$pid"; return 1; }
    focus "$dialog"; sleep 0.5
    xdotool key Return
    wait_for_content "$work/notes.xml"
    close_and_wait "$close_window" "$window" "$pid" || { echo "  exit status $?"; return 1; }
    cmp "$work/expected.xml" "$work/notes.xml"
}
check "types a path and password, decodes and saves under the proposed name" decodes_as_a_user_would

report_checks
