#!/usr/bin/env bash
# The Windows program under Wine, started as a user starts it: its window appears with its title,
# the password field holds the initial password from the settings file beside the program, and
# closing the window ends the program with status 0. The window is the one of the process started
# here, found by its process, in a Wine prefix of this test's own unless PREFIX names the one the
# program is installed in (the packages' test).
# Usage: windows_program_test.sh WINE_RUN PROGRAM WINDOW_PROBE EXPECTED_PASSWORD [PREFIX]
# (WINE_RUN is cmake/wine-run.sh.)
set -uo pipefail
wine_run=$1 program=$2 probe=$3 expected=$4
title="Norvalent File Decoder"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
work=$(mktemp -d)
if [ -n "${5:-}" ]; then
    export WINEPREFIX=$5
    trap 'rm -rf "$work"' EXIT
else
    export WINEPREFIX=$work/prefix
    trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
fi

bash "$wine_run" "$program" &
pid=$!
window=

window_appears() {
    window=$(window_of "$pid" "^$title\$" 120)
    [ -n "$window" ]
}

password_field_holds() {
    local shown
    shown=$(bash "$wine_run" "$probe" password "$window" | tr -d '\r')
    [ "$shown" = "$1" ] || { echo "  the password field holds \"$shown\""; return 1; }
}

closes_with_0() {
    bash "$wine_run" "$probe" close "$window" || return 1
    local status
    timeout 30 tail --pid="$pid" -f /dev/null || { echo "  still running 30 s after the close request"; return 1; }
    wait "$pid"; status=$?
    [ "$status" -eq 0 ] || { echo "  exit status $status"; return 1; }
}

check "the window titled \"$title\" appears" window_appears
check "the password field holds \"$expected\" from the settings file" password_field_holds "$expected"
check "closing the window ends the program with status 0" closes_with_0
kill "$pid" 2>/dev/null
report_checks
