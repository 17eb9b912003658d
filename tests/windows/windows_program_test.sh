#!/usr/bin/env bash
# The Windows program under Wine, started as a user starts it: its window appears with its title,
# the password field holds the initial password from the settings file beside the program, and
# closing the window ends the program with status 0.
# Usage: windows_program_test.sh WINE_RUN PROGRAM WINDOW_PROBE EXPECTED_PASSWORD
# (WINE_RUN is cmake/wine-run.sh; WINEPREFIX, when set, names the Wine prefix to use.)
set -uo pipefail
wine_run=$1 program=$2 probe=$3 expected=$4
title="Norvalent File Decoder"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

bash "$wine_run" "$program" &
pid=$!

window_appears() {
    local window
    window=$(timeout 120 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || { echo "  no visible window titled \"$title\""; return 1; }
}

password_field_holds() {
    local shown
    shown=$(bash "$wine_run" "$probe" password "$title" | tr -d '\r')
    [ "$shown" = "$1" ] || { echo "  the password field holds \"$shown\""; return 1; }
}

closes_with_0() {
    bash "$wine_run" "$probe" close "$title" || return 1
    local status
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { echo "  still running 30 s after the close request"; return 1; }
    wait "$pid"; status=$?
    [ "$status" -eq 0 ] || { echo "  exit status $status"; return 1; }
}

check "the window titled \"$title\" appears" window_appears
check "the password field holds \"$expected\" from the settings file" password_field_holds "$expected"
check "closing the window ends the program with status 0" closes_with_0
kill "$pid" 2>/dev/null
report_checks
