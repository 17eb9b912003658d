#!/usr/bin/env bash
# The program's window under Wine in the system's colour schemes, at 96 and at 192 DPI, read from
# screenshots: its background is the system's face colour (the colour of dialogs and message
# boxes, ButtonFace), not the application workspace's grey; the logo is the variant drawn for that
# background (the dark one, with light lettering, on a dark face), and both lines of its lettering
# ("Norvalent", "File Decoder") and the label "Encoded file :" stand out from the background by at
# least 4.5:1. The schemes: Wine's default (light), a dark one, and Windows' High Contrast Black
# and High Contrast White, whose colours are set in the user's registry, visual styles off as
# Windows turns them off for high contrast. Screenshots are kept in SCREENSHOT_DIR; the figures
# are printed as a table.
#
# Contrast is the ratio of relative luminances (L1 + 0.05) / (L2 + 0.05), luminance from linear
# RGB (ImageMagick: -colorspace RGB, then Rec709Luminance), of the background and the pixel of the
# part that differs most from it: the lettering's own colour, where its strokes cover whole pixels.
# Usage: windows_colours_test.sh WINE_RUN PROGRAM WINDOW_PROBE RESOURCES_DIR SCREENSHOT_DIR
set -uo pipefail
wine_run=$1 program=$2 probe=$3 resources=$4 shots=$5
title="Norvalent File Decoder"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine_screen.sh"
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
export WINEPREFIX=$work/prefix
mkdir -p "$shots"

# NAME|LOGO|COLOURS: the logo variant expected (light or dark) and the scheme's colours as
# Control Panel\Colors holds them (none: the prefix's own).
schemes=(
    "light|light|"
    "dark|dark|ButtonFace=32 32 32;ButtonText=255 255 255;Window=25 25 25;WindowText=255 255 255;GrayText=160 160 160;Hilight=0 120 215;HilightText=255 255 255;Menu=43 43 43;MenuText=255 255 255"
    "high-contrast-black|dark|ButtonFace=0 0 0;ButtonText=255 255 255;Window=0 0 0;WindowText=255 255 255;GrayText=63 242 63;Hilight=26 235 255;HilightText=0 0 0;Menu=0 0 0;MenuText=255 255 255;HotTrackingColor=255 255 0"
    "high-contrast-white|light|ButtonFace=255 255 255;ButtonText=0 0 0;Window=255 255 255;WindowText=0 0 0;GrayText=96 0 0;Hilight=55 0 110;HilightText=255 255 255;Menu=255 255 255;MenuText=0 0 0;HotTrackingColor=0 0 159"
)

colours_key='HKCU\Control Panel\Colors'
use_scheme() { # use_scheme COLOURS
    local name value status=0
    [ -n "$1" ] || return 0
    while IFS='=' read -r name value; do
        wine reg add "$colours_key" /v "$name" /t REG_SZ /d "$value" /f >/dev/null 2>&1 || status=1
    done < <(tr ';' '\n' <<<"$1")
    # As Windows does for high contrast, the classic look: the visual style's own colours go.
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /t REG_SZ /d 0 /f \
        >/dev/null 2>&1 || status=1
    settle
    return "$status"
}
face_colour() { # the scheme's ButtonFace as "R,G,B"
    wine reg query "$colours_key" /v ButtonFace 2>/dev/null | tr -d '\r' |
        sed -n -E 's/^ +ButtonFace +REG_SZ +([0-9]+) ([0-9]+) ([0-9]+)$/\1,\2,\3/p'
}

# show SCHEME DPI: starts the program, records its layout (the probe's) and a screenshot under
# $work/SCHEME-DPI.*, keeps the window's picture, closes it.
show() {
    local name="$1-$2" pid window
    bash "$wine_run" "$program" &  # (not the function: $! is then the program)
    pid=$!
    window=$(window_of "$pid" "^$title\$" 120)
    if [ -z "$window" ]; then
        kill "$pid" 2>/dev/null; wait "$pid"
        return 1
    fi
    wine "$probe" layout "$window" | tr -d '\r' > "$work/$name.layout"
    screenshot_when_drawn "$work/$name.png"
    convert "$work/$name.png" -crop "$(awk '$1 == "client" { printf "%dx%d+%d+%d", $4, $5, $2, $3 }' "$work/$name.layout")" \
        +repage "$shots/window-$name.png"
    close_program "$pid" "$window"
}

# luminance IMAGE GEOMETRY: the relative luminances of the darkest and the lightest pixel there.
luminance() {
    convert "$1" -crop "$2" +repage -colorspace RGB -grayscale Rec709Luminance -format '%[fx:minima] %[fx:maxima]' info:
}
# strongest_contrast IMAGE GEOMETRY BACKGROUND_LUMINANCE
strongest_contrast() {
    local low high
    read -r low high < <(luminance "$1" "$2")
    awk -v b="$3" -v low="$low" -v high="$high" 'BEGIN {
        c1 = (b + 0.05) / (low + 0.05); c2 = (high + 0.05) / (b + 0.05)
        printf "%.2f\n", (c1 > c2 ? c1 : c2) }'
}

table="$work/table"
printf '%-20s %4s  %-12s %-20s %9s %12s %14s\n' scheme dpi background logo Norvalent "File Decoder" "Encoded file :" > "$table"

# judge SCHEME DPI LOGO: the background, the logo's variant and the contrasts in one screenshot.
judge() {
    local scheme=$1 dpi=$2 logo=$3 name="$1-$2" shot="$work/$1-$2.png" x y w h face background
    local suffix="" other to_expected to_other unit lum norvalent decoder label failed=0
    read -r x y w h < <(awk '$1 == "child" && $3 == "image" { print $4, $5, $6, $7; exit }' "$work/$name.layout")
    [ -n "${w:-}" ] || { echo "  no image control in the window"; return 1; }
    # The background just left of the logo, against the scheme's face colour.
    background=$(pixel_at "$shot" $((x - 1)) $((y + h / 2)))
    face=$(face_colour)
    [ "$background" = "$face" ] || { echo "  the background is $background, the face colour $face"; failed=1; }
    # The variant: nearer to the one expected, drawn over the background, than to the other.
    [ "$dpi" = 192 ] && suffix=@2x
    [ "$logo" = dark ] && other=light || other=dark
    variant() { [ "$1" = dark ] && echo "$resources/logo-dark$suffix.png" || echo "$resources/logo$suffix.png"; }
    convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage "$work/logo.png"
    convert -size "${w}x${h}" "xc:rgb($background)" "$(variant "$logo")" -composite "$work/expected.png"
    convert -size "${w}x${h}" "xc:rgb($background)" "$(variant "$other")" -composite "$work/other.png"
    to_expected=$(rmse "$work/logo.png" "$work/expected.png")
    to_other=$(rmse "$work/logo.png" "$work/other.png")
    awk -v a="$to_expected" -v b="$to_other" 'BEGIN { exit !(a < 0.02 && a * 3 < b) }' ||
        { echo "  the logo differs from the $logo variant by $to_expected, from the $other one by $to_other"; failed=1; }
    # The lettering: right of x = 58 of the drawing's 140, "Norvalent" between y = 13 and 27 of its
    # 56, "File Decoder" between 32 and 44; the label, the first static text after the logo.
    unit=$(awk -v w="$w" 'BEGIN { print w / 140 }')
    part() { awk -v u="$unit" -v x="$x" -v y="$y" -v w="$w" -v top="$1" -v bottom="$2" 'BEGIN {
        left = int(58 * u + 0.5); printf "%dx%d+%d+%d", w - left, int((bottom - top) * u + 0.5), x + left, y + int(top * u + 0.5) }'; }
    lum=$(luminance "$shot" "1x1+$((x - 1))+$((y + h / 2))" | cut -d ' ' -f 1)
    norvalent=$(strongest_contrast "$shot" "$(part 13 27)" "$lum")
    decoder=$(strongest_contrast "$shot" "$(part 32 44)" "$lum")
    label=$(strongest_contrast "$shot" "$(awk '$1 == "child" && $2 == "Static" && $3 == "control" { printf "%dx%d+%d+%d", $6, $7, $4, $5; exit }' "$work/$name.layout")" "$lum")
    printf '%-20s %4s  %-12s %-20s %9s %12s %14s\n' "$scheme" "$dpi" "$background" "$logo ($(printf %.4f "$to_expected"))" \
        "$norvalent" "$decoder" "$label" >> "$table"
    local part_name ratio
    for part_name in "Norvalent:$norvalent" "File Decoder:$decoder" "Encoded file ::$label"; do
        ratio=${part_name##*:}
        within "$ratio" 4.5 1000 || { echo "  \"${part_name%:*}\" stands out by $ratio:1 only"; failed=1; }
    done
    [ "$failed" -eq 0 ]
}

echo "== A fresh Wine prefix"
wine wineboot --init >/dev/null 2>&1
settle
for entry in "${schemes[@]}"; do
    IFS='|' read -r scheme logo colours <<<"$entry"
    echo "== $scheme"
    check "the $scheme colours are set" use_scheme "$colours"
    for dpi in 96 192; do
        set_dpi "$dpi" || { check "the DPI is set to $dpi" false; continue; }
        check "the window shows at $dpi DPI" show "$scheme" "$dpi" || continue
        check "at $dpi DPI: the background is the face colour, the $logo logo, every text at least 4.5:1" \
            judge "$scheme" "$dpi" "$logo"
    done
done
echo
cat "$table"
cp "$table" "$shots/contrast.txt"
report_checks
