#!/usr/bin/env bash
# The Windows program under Wine from the keyboard alone, as a user without a mouse works: Tab and
# Shift+Tab go round the path field, "Select File", the password field and "Decode File" in that
# order; Alt and a label's letter reach its field with the text selected, so typing replaces it;
# Enter in the path field decodes (a wrong password: the error box, then the password field has the
# keyboard); Enter in the password field decodes a file that `openssl enc` wrote, the save dialog
# takes Enter, and the decoded text is saved beside it; Alt+S opens the open dialog, Escape closes
# it and the keyboard is back where it was; Enter on a focused button presses that button; a file
# made with other settings brings the question, where Alt+N says No and Enter Yes. Keys are
# real X key events (xdotool), the window the one of the process started here, in a Wine prefix of
# this test's own; every wait is bounded.
# Usage: windows_keyboard_test.sh WINE_RUN PROGRAM WINDOW_PROBE DATA_DIR
set -uo pipefail
wine_run=$1 program=$2 probe=$3 data=$4
title="Norvalent File Decoder"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
export WINEPREFIX=$work/prefix

cp "$data/good_ascii.xml.enc" "$work/report.xml.enc"
wine() { bash "$wine_run" "$@"; }
probe() { wine "$probe" "$@" | tr -d '\r'; }
input=$(wine winepath -w "$work/report.xml.enc" 2>/dev/null | tr -d '\r')

bash "$wine_run" "$program" &  # (not the function: $! is then the program)
pid=$!
window=$(window_of "$pid" "^$title\$" 120)
[ -n "$window" ] || { kill "$pid"; wait "$pid"; echo "FAILED: the window appears"; exit 1; }
focus "$window"

# press KEY...: the keys, one at a time, then a moment for the window to take each.
press() {
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.3
    done
}

# focus_is CONTROL: the control with the keyboard is CONTROL (as the probe names it: "Edit text",
# "Edit password", "Button Select File"), within 5 s.
focus_is() {
    local focused
    for _ in $(seq 25); do
        focused=$(probe focus "$window")
        [ "$focused" = "$1" ] && return 0
        sleep 0.2
    done
    echo "  the keyboard is on \"$focused\""
    return 1
}

# goes_round KEY CONTROL...: KEY moves the keyboard to each CONTROL in turn.
goes_round() {
    local key=$1 control
    shift
    for control in "$@"; do
        press "$key"
        focus_is "$control" || { echo "  after $key, expected \"$control\""; return 1; }
    done
}

# field_holds path|password TEXT
field_holds() {
    local shown
    shown=$(probe "$1" "$window")
    [ "$shown" = "$2" ] || { echo "  the $1 field holds \"$shown\""; return 1; }
}

# dialog_says TITLE TEXT: a dialog of the program titled TITLE appears within 30 s (the decoding
# runs first) and shows TEXT; it is given the keyboard.
dialog=
dialog_says() {
    dialog=$(window_of "$pid" "^$1\$" 30)
    [ -n "$dialog" ] || return 1
    focus "$dialog"
    [ $# -lt 2 ] && return 0
    probe texts "$dialog" | grep -q -x -F "$2" || { echo "  it shows: $(probe texts "$dialog" | tr '\n' '|')"; return 1; }
}

# dialog_closes: the dialog has gone within 10 s.
dialog_closes() {
    for _ in $(seq 50); do
        xdotool getwindowname "$dialog" >/dev/null 2>&1 || return 0
        xdotool search --all --onlyvisible --pid "$pid" --name . 2>/dev/null | grep -q -x "$dialog" || return 0
        sleep 0.2
    done
    echo "  the dialog is still open"
    return 1
}

type_path() { xdotool type --delay 20 "$input"; sleep 0.3; }

check "the path field has the keyboard at the start" focus_is "Edit text"
check "Tab goes to Select File, the password field, Decode File and back to the path field" \
    goes_round Tab "Button Select File" "Edit password" "Button Decode File" "Edit text"
check "Shift+Tab goes the other way round" \
    goes_round shift+Tab "Button Decode File" "Edit password" "Button Select File" "Edit text"

typed_path_is_kept() { type_path; field_holds path "$input"; }
check "typing in the path field writes the path there" typed_path_is_kept
check "Alt+P goes to the password field" goes_round alt+p "Edit password"
wrong_password_typed() { xdotool type --delay 20 "not it"; sleep 0.3; field_holds password "not it"; }
check "typing there replaces the initial password (it was selected)" wrong_password_typed
check "Alt+E goes back to the path field" goes_round alt+e "Edit text"
check "  and the path is untouched" field_holds path "$input"

echo "== Enter in the path field, with a wrong password"
press Return
check "the error box says \"Wrong password.\"" dialog_says Error "Wrong password."
press Return
check "Enter closes it" dialog_closes
check "then the password field has the keyboard" focus_is "Edit password"

echo "== Enter in the password field, with the right password"
right_password_typed() { press alt+p; xdotool type --delay 20 "Quietude"; sleep 0.3; field_holds password "Quietude"; }
check "Alt+P and the password replace the wrong one" right_password_typed
press Return
check "the save dialog appears" dialog_says "Save decoded file"
press Return
check "Enter in it saves" dialog_closes
# saved_as NAME: NAME, beside the encoded file, comes to hold the decoded text.
saved_as() {
    wait_for_content "$work/$1" || return 1
    for _ in $(seq 50); do
        cmp -s "$work/$1" "$data/good_ascii.xml" && return 0
        sleep 0.2
    done
    echo "  $1 is not the decoded text"
    return 1
}
check "the decoded text is saved as report.xml beside the encoded file" saved_as report.xml
check "then the password field has the keyboard again" focus_is "Edit password"

echo "== Alt+S, from the path field"
press alt+e
press alt+s
check "the open dialog appears" dialog_says "Open encoded file"
press Escape
check "Escape closes it" dialog_closes
check "then Select File has the keyboard" focus_is "Button Select File"
check "  and the path is unchanged" field_holds path "$input"

echo "== Enter on Select File, which has the keyboard"
check "Shift+Tab goes back to the path field" goes_round shift+Tab "Edit text"
check "Tab goes to Select File" goes_round Tab "Button Select File"
press Return
check "Enter presses it, not Decode File: the open dialog appears" dialog_says "Open encoded file"
press Escape
check "Escape closes it" dialog_closes
check "then Select File has the keyboard again" focus_is "Button Select File"

echo "== A file that openssl enc made with other settings (-pbkdf2 alone: SHA-256)"
cp "$data/settings/pbkdf2-sha256-aes-256-cbc.xml.enc" "$work/notes.xml.enc"
other=$(wine winepath -w "$work/notes.xml.enc" 2>/dev/null | tr -d '\r')
question="Password fits other settings"
other_file_named() { press alt+e; xdotool type --delay 20 "$other"; sleep 0.3; field_holds path "$other"; }
check "Alt+E and the file's path replace the path" other_file_named
press alt+p
press Return
check "the question names the settings" dialog_says "$question" \
    "The password fits this file as openssl enc makes it with other settings: -md sha256 (openssl enc -aes-256-cbc -pbkdf2 -md sha256)."
press alt+n
check "Alt+N says No: the question closes" dialog_closes
check "then the password field has the keyboard" focus_is "Edit password"
nothing_saved() { [ ! -e "$work/notes.xml" ] || { echo "  notes.xml was saved"; return 1; }; }
check "  and nothing is saved" nothing_saved
press Return
check "Enter asks again" dialog_says "$question"
press Return
check "Enter says Yes, the default: the save dialog appears" dialog_says "Save decoded file"
press Return
check "Enter in it saves" dialog_closes
check "the decoded text is saved as notes.xml, byte for byte" saved_as notes.xml
check "then the password field has the keyboard again" focus_is "Edit password"

closes_with_0() {
    local status
    probe close "$window" >/dev/null
    timeout 30 tail --pid="$pid" -f /dev/null || { echo "  still running 30 s after the close request"; return 1; }
    wait "$pid"; status=$?
    [ "$status" -eq 0 ] || { echo "  exit status $status"; return 1; }
}
check "closing the window ends the program with status 0" closes_with_0
kill "$pid" 2>/dev/null
report_checks
