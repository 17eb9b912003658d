#!/usr/bin/env bash
# The program's window at 96 and at 192 DPI under Wine, in a Wine prefix of its own: at 192 DPI the
# window and each of its controls are about twice as large, every control lies inside the window,
# and the logo shows the 2x image pixel for pixel, not the 1x image scaled up. Screenshots of both
# are kept in SCREENSHOT_DIR.
#
# How the logo is judged: the logo's rectangle is cut from the screenshot and compared (root mean
# square error over all channels, 0 = identical, 1 = opposite) with the expected picture, the image
# of that scale drawn over the window's background, and at 192 DPI also with the 1x image scaled to
# 200 % over it, which is what a window without the 2x image shows. The logo must be close to the
# expected picture and clearly closer to it than to the scaled one: a scaled image loses the fine
# edges of the lettering, which a threshold on an absolute sharpness figure would have to guess.
# Usage: windows_dpi_test.sh WINE_RUN PROGRAM WINDOW_PROBE LOGO LOGO_2X SCREENSHOT_DIR
set -uo pipefail
wine_run=$1 program=$2 probe=$3 logo_1x=$4 logo_2x=$5 shots=$6
title="Norvalent File Decoder"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine_screen.sh"
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
export WINEPREFIX=$work/prefix
mkdir -p "$shots"

# show_at DPI: starts the program at that DPI and records, under $work/DPI.*, the X window's
# geometry, the window's layout as the probe reads it, and a screenshot; then closes it.
show_at() {
    local dpi=$1 pid window
    set_dpi "$dpi" || { echo "  the DPI could not be set to $dpi"; return 1; }
    bash "$wine_run" "$program" &  # (not the function: $! is then the program)
    pid=$!
    window=$(window_of "$pid" "^$title\$" 120)
    if [ -z "$window" ]; then
        kill "$pid" 2>/dev/null; wait "$pid"
        return 1
    fi
    xdotool getwindowgeometry --shell "$window" > "$work/$dpi.geometry"
    wine "$probe" layout "$window" | tr -d '\r' > "$work/$dpi.layout"
    screenshot_when_drawn "$work/$dpi.screen.png"
    convert "$work/$dpi.screen.png" -crop "$(window_rect "$dpi" client)" +repage "$shots/window-$dpi-dpi.png"
    sed 's/^/  /' "$work/$dpi.layout"
    close_program "$pid" "$window"
}

# window_rect DPI NAME: the probe's rectangle NAME (window, client) as an ImageMagick geometry.
window_rect() { awk -v name="$2" '$1 == name { printf "%dx%d+%d+%d", $4, $5, $2, $3 }' "$work/$1.layout"; }
x_size() { sed -n -E 's/^(WIDTH|HEIGHT)=//p' "$work/$1.geometry" | tr '\n' ' ' | sed 's/ $//'; }

echo "== A fresh Wine prefix"
wine wineboot --init >/dev/null 2>&1
settle
check "the window shows at 96 DPI" show_at 96
check "the window shows at 192 DPI" show_at 192
[ -s "$work/96.layout" ] && [ -s "$work/192.layout" ] || { report_checks; exit 1; }

twice_as_large() { # twice_as_large NAME SIZE_96 SIZE_192 (sizes "W H")
    local w1 h1 w2 h2
    read -r w1 h1 <<<"$2"; read -r w2 h2 <<<"$3"
    echo "  $1: $w1 x $h1 at 96 DPI, $w2 x $h2 at 192 DPI"
    within "$(awk -v a="$w2" -v b="$w1" 'BEGIN { print a / b }')" 1.8 2.2 &&
        within "$(awk -v a="$h2" -v b="$h1" 'BEGIN { print a / b }')" 1.8 2.2
}
check "the window is about twice as large at 192 DPI" twice_as_large window "$(x_size 96)" "$(x_size 192)"
controls_twice_as_large() {
    local failed=0 line96 line192
    # The controls in the same order both times: the window's children as created.
    while IFS='|' read -r line96 line192; do
        read -r _ class _ _ _ w1 h1 <<<"$line96"
        read -r _ _ _ _ _ w2 h2 <<<"$line192"
        twice_as_large "$class" "$w1 $h1" "$w2 $h2" || failed=1
    done < <(paste -d '|' <(grep '^child ' "$work/96.layout") <(grep '^child ' "$work/192.layout"))
    [ "$(grep -c '^child ' "$work/96.layout")" -eq "$(grep -c '^child ' "$work/192.layout")" ] ||
        { echo "  not the same controls"; return 1; }
    [ "$failed" -eq 0 ]
}
check "each control is about twice as large at 192 DPI" controls_twice_as_large
nothing_cut_off() { # nothing_cut_off DPI: every control inside the client area, the window on the screen
    local screen_w screen_h
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    awk -v sw="$screen_w" -v sh="$screen_h" '
        $1 == "window" && ($2 < 0 || $3 < 0 || $2 + $4 > sw || $3 + $5 > sh) { print "  the window leaves the screen"; bad = 1 }
        $1 == "client" { x = $2; y = $3; r = $2 + $4; b = $3 + $5 }
        $1 == "child" && ($4 < x || $5 < y || $4 + $6 > r || $5 + $7 > b) { print "  cut off: " $0; bad = 1 }
        END { exit bad }' "$work/$1.layout"
}
check "nothing is cut off at 96 DPI" nothing_cut_off 96
check "nothing is cut off at 192 DPI" nothing_cut_off 192

# logo_shows DPI IMAGE [SCALED_IMAGE]: the logo's rectangle in the screenshot is IMAGE over the
# window's background, and much nearer to it than to SCALED_IMAGE.
logo_shows() {
    local dpi=$1 image=$2 x y w h size background to_image to_scaled
    read -r x y w h < <(awk '$1 == "child" && $3 == "image" { print $4, $5, $6, $7; exit }' "$work/$dpi.layout")
    [ -n "${w:-}" ] || { echo "  no image control in the window"; return 1; }
    size=$(identify-im6.q16 -format '%wx%h' "$image")
    [ "${w}x${h}" = "$size" ] || { echo "  the logo control is ${w}x${h}, the image $size"; return 1; }
    convert "$work/$dpi.screen.png" -crop "${size}+${x}+${y}" +repage "$shots/logo-$dpi-dpi.png"
    # The background just left of the logo.
    background=$(pixel_at "$work/$dpi.screen.png" $((x - 1)) $((y + h / 2)))
    convert -size "$size" "xc:rgb($background)" "$image" -composite "$work/expected.png"
    to_image=$(rmse "$shots/logo-$dpi-dpi.png" "$work/expected.png")
    echo "  difference from $(basename "$image") over rgb($background): $to_image"
    within "$to_image" 0 0.02 || return 1
    [ $# -eq 3 ] || return 0
    convert -size "$size" "xc:rgb($background)" \( "$3" -resize 200% \) -composite "$work/scaled.png"
    to_scaled=$(rmse "$shots/logo-$dpi-dpi.png" "$work/scaled.png")
    echo "  difference from $(basename "$3") scaled to 200 %: $to_scaled"
    awk -v a="$to_image" -v b="$to_scaled" 'BEGIN { exit !(a * 3 < b) }'
}
check "at 96 DPI the logo is $(basename "$logo_1x")" logo_shows 96 "$logo_1x"
check "at 192 DPI the logo is $(basename "$logo_2x"), not $(basename "$logo_1x") scaled up" logo_shows 192 "$logo_2x" "$logo_1x"

report_checks
