# shellcheck shell=bash disable=SC2154  # (wine_run, work and probe are the sourcing test's)
# Shell helpers for the Windows tests that look at the program's window under Wine: its settings,
# the screen and the pictures on it. Source it after ../lib.sh, with wine_run (cmake/wine-run.sh),
# work (the test's own folder) and WINEPREFIX (its own prefix) set.

wine() { bash "$wine_run" "$@"; }
# Wine reads the DPI and the colours when a process starts, and writes its registry when its
# server ends.
settle() { wineserver --wait 2>/dev/null || true; }
# ImageMagick's tools by their versioned names, which nothing on PATH shadows.
convert() { convert-im6.q16 "$@"; }
# rmse A B: the normalised root mean square error of two images of one size.
rmse() { compare-im6.q16 -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/'; }
# within VALUE LOW HIGH: LOW <= VALUE <= HIGH, in decimals.
within() { awk -v v="$1" -v low="$2" -v high="$3" 'BEGIN { exit !(v >= low && v <= high) }'; }

set_dpi() { # set_dpi DPI: in both places Wine's versions read it from
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 &&
        wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
            /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    local status=$?
    settle
    return "$status"
}

# A screenshot of the whole screen once the window has stopped changing: the first of two in a row
# that are equal, within 10 s.
screenshot_when_drawn() { # screenshot_when_drawn FILE
    import-im6.q16 -window root "$work/previous.png"
    for _ in $(seq 20); do
        sleep 0.5
        import-im6.q16 -window root "$1"
        [ "$(rmse "$1" "$work/previous.png")" = 0 ] && return 0
        mv "$1" "$work/previous.png"
    done
    mv "$work/previous.png" "$1"
    echo "  (the screen still changed 10 s after the window appeared; the last screenshot is used)"
}

# close_program PID WINDOW: asks the program's window (through the test's probe) to close, and waits
# 30 s at most for the program to end, with status 0.
close_program() {
    local pid=$1 status
    wine "$probe" close "$2" >/dev/null 2>&1
    if ! timeout 30 tail --pid="$pid" -f /dev/null; then
        echo "  the program still ran 30 s after the request to close"
        kill "$pid" 2>/dev/null; wait "$pid"
        return 1
    fi
    wait "$pid"; status=$?
    settle
    [ "$status" -eq 0 ] || { echo "  the program ended with status $status"; return 1; }
}

# pixel_at IMAGE X Y: the colour there as "R,G,B" (0 to 255 each).
pixel_at() {
    local channel format=
    for channel in r g b; do format+="%[fx:int(255 * p{$2,$3}.$channel + 0.5)],"; done
    convert "$1" -format "${format%,}" info:
}
