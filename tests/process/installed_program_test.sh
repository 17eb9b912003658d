#!/usr/bin/env bash
# The installed program under a display: its window with its icons, and a file made with the
# shipped password decoded without typing one, which shows that the program found its installed
# settings file. scripts/package.sh --check runs it after installing the package.
# Usage: installed_program_test.sh SETTINGS WORK_DIR CLOSE_WINDOW
set -uo pipefail
settings=$1 work=$2 close_window=$3
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
password=$(sed -n 's/^InitialPassword=//p' "$settings")

printf '<notes>shipped password</notes>\n' > "$work/expected.xml"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass "pass:$password" \
    -in "$work/expected.xml" -out "$work/notes.xml.enc"
/usr/bin/norvalent-file-decoder &
pid=$!
trap 'kill -9 "$pid" 2>/dev/null' EXIT
window=$(window_of "$pid" "^Norvalent File Decoder\$")
[ -n "$window" ] || { echo "  the installed program shows no window"; exit 1; }

has_its_icons() {
    # GDK leaves out of the X property the sizes that would make it too large (192 and 256).
    local sizes size
    sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | tr "\n" " ")
    echo "  icon sizes: $sizes"
    for size in 16 24 32 48 64; do
        [[ "$sizes" == *"Icon ($size x $size)"* ]] || { echo "  no $size px icon"; return 1; }
    done
}
check "the window has the program's icon in 16 to 64 pixels" has_its_icons

decodes_with_the_installed_password() {
    local dialog
    focus "$window"; sleep 0.3
    xdotool type --delay 5 "$work/notes.xml.enc"
    xdotool key Return
    dialog=$(window_of "$pid" "^Save decoded file\$")
    [ -n "$dialog" ] || { echo "  no save dialog: the password from $settings did not decode"; return 1; }
    focus "$dialog"; sleep 0.5
    xdotool key Return
    wait_for_content "$work/notes.xml" && cmp "$work/expected.xml" "$work/notes.xml"
}
check "a file is decoded with the password from $settings" decodes_with_the_installed_password
check "the window closes and the program ends with status 0" close_and_wait "$close_window" "$window" "$pid"
report_checks
