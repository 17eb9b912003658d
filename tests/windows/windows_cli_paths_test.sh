#!/usr/bin/env bash
# The command-line program under Wine with names outside the ANSI code page (1252 here) and paths
# longer than 260 characters. Redirected, its standard error holds every name in UTF-8, in a -v
# line and in error lines alike (also for a name that code page 1252 has, so that every line is in
# one encoding); two such names in one folder are two outputs; on a console (Wine's, on the virtual
# display) the same lines show every character. Paths beyond 260 characters are decoded beside the
# file, into -o, into -d over an old file and in place over a file with two names, and are named
# whole in the messages.
# Runs in a Wine prefix of its own. Skipped (77) where no en_US.UTF-8 locale can be compiled (Wine
# passes non-ASCII arguments only in a UTF-8 locale).
# Usage: windows_cli_paths_test.sh WINE_RUN PROGRAM CONSOLE_PROBE DATA_DIR
set -uo pipefail
wine_run=$1 program=$2 probe=$3 data=$4
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
work=$(mktemp -d)
export WINEPREFIX=$work/wine
export NFD_WINESERVER_WAITS=600  # (its programs follow each other; its trap ends the server)
trap 'wineserver -k > /dev/null 2>&1; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"

# cmake/wine-run.sh runs Wine in en_US.UTF-8 (code page 1252): compiled here, for this test alone.
mkdir -p "$work/locales"
if ! localedef -i en_US -f UTF-8 "$work/locales/en_US.UTF-8" > /dev/null 2>&1; then
    echo "skipped: localedef cannot make en_US.UTF-8 here"
    exit 77
fi
export LOCPATH=$work/locales

printf 'Quietude\n' > "$work/password"
printf 'not it\n' > "$work/wrong"
# The Windows name of a file here: drive Z: is the root folder (winepath stops at 260 characters).
w() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
password=$(w "$work/password")
run() { bash "$wine_run" "$program" "$@" < /dev/null > "$work/out" 2> "$work/err"; }
status_is() { # status_is STATUS COMMAND...: runs it and compares its exit status
    local expected=$1; shift
    "$@"; local status=$?
    [ "$status" -eq "$expected" ] || { echo "  status $status, expected $expected: $(cat "$work/err")"; return 1; }
}
# standard_error_is TEXT: standard error held exactly TEXT's bytes, each line ended by CR LF.
standard_error_is() {
    printf '%s\r\n' "$1" > "$work/expected"
    cmp -s "$work/expected" "$work/err" ||
        { echo "  standard error: $(od -An -c "$work/err" | tr -s ' \n' ' ')"; echo "  expected:       $(od -An -c "$work/expected" | tr -s ' \n' ' ')"; return 1; }
}

# Redirected: one name outside the code page (Cyrillic), one in it, and one beyond the BMP (a
# surrogate pair in UTF-16).
names=("Папка/отчёт" "Café/résumé" "日本/😀")
verbose_line_names_both() { # verbose_line_names_both NAME
    local input output
    input=$(w "$work/$1.xml.enc") output=$(w "$work/$1.xml")
    status_is 0 run -v --password-file "$password" "$input" && standard_error_is "$input: decoded to \"$output\""
}
existing_output_names_both() {
    local input output
    input=$(w "$work/$1.xml.enc") output=$(w "$work/$1.xml")
    status_is 1 run --password-file "$password" "$input" &&
        standard_error_is "$input: \"$output\" already exists; nothing was saved (--force replaces it)."
}
wrong_password_names_the_file() {
    local input
    input=$(w "$work/$1.xml.enc")
    status_is 1 run --password-file "$(w "$work/wrong")" -o "$(w "$work/wrong.xml")" "$input" &&
        standard_error_is "$input: Wrong password."
}
for name in "${names[@]}"; do
    mkdir -p "$work/$(dirname "$name")"
    cp "$data/good_ascii.xml.enc" "$work/$name.xml.enc"
    check "$name: -v names the file and its output in UTF-8" verbose_line_names_both "$name"
    check "$name: the existing output's error names both in UTF-8" existing_output_names_both "$name"
    check "$name: a wrong password's error names the file in UTF-8" wrong_password_names_the_file "$name"
done

# Two names that code page 1252 lacks are two outputs, not one.
two_outputs() {
    mkdir -p "$work/two"
    cp "$data/good_ascii.xml.enc" "$work/two/а.xml.enc"
    cp "$data/good_ascii.xml.enc" "$work/two/б.xml.enc"
    status_is 0 run --password-file "$password" "$(w "$work/two/а.xml.enc")" "$(w "$work/two/б.xml.enc")" &&
        cmp "$work/two/а.xml" "$data/good_ascii.xml" && cmp "$work/two/б.xml" "$data/good_ascii.xml"
}
check "two names outside the code page in one folder are decoded to two outputs" two_outputs

# On a console: what Wine's console shows once the program has ended (the probe prints its lines).
on_console() { bash "$wine_run" "$probe" "$(w "$program")" "$@" < /dev/null > "$work/shown" 2> "$work/err"; }
console_shows() { # console_shows TEXT: the console's lines were exactly TEXT
    printf '%s\n' "$1" | cmp -s - "$work/shown" ||
        { echo "  the console showed: $(cat "$work/shown")"; echo "  expected:           $1"; return 1; }
}
console_verbose_line() {
    local input output
    input=$(w "$work/$1.xml.enc") output=$(w "$work/$1.xml")
    rm -f "$work/$1.xml"
    status_is 0 on_console -v --password-file "$password" "$input" && console_shows "$input: decoded to \"$output\""
}
console_error_line() {
    local input output
    input=$(w "$work/$1.xml.enc") output=$(w "$work/$1.xml")
    status_is 1 on_console --password-file "$password" "$input" &&
        console_shows "$input: \"$output\" already exists; nothing was saved (--force replaces it)."
}
if [ -n "${DISPLAY:-}" ]; then
    for name in "${names[0]}" "${names[2]}"; do
        check "on a console, -v shows $name whole" console_verbose_line "$name"
        check "on a console, an error shows $name whole" console_error_line "$name"
    done
else
    echo "skipped: the console checks (Wine's console needs a display; none is set)"
fi

# Paths beyond 260 characters: six folders of 49 characters below the test's folder.
deep=$work/long
for i in 1 2 3 4 5 6; do deep=$deep/$(printf 'folder%d_%041d' "$i" 0); done
mkdir -p "$deep/out"
cp "$data/good_ascii.xml.enc" "$deep/report.xml.enc"
long_input=$(w "$deep/report.xml.enc")
echo "  the long path has ${#long_input} characters"
beside_the_long_path() {
    status_is 0 run -v --password-file "$password" "$long_input" &&
        cmp "$deep/report.xml" "$data/good_ascii.xml" &&
        standard_error_is "$long_input: decoded to \"$(w "$deep/report.xml")\""
}
into_a_long_output() {
    status_is 0 run --password-file "$password" -o "$(w "$deep/out/named.xml")" "$long_input" &&
        cmp "$deep/out/named.xml" "$data/good_ascii.xml"
}
over_an_old_file_in_a_long_folder() {
    printf 'old\n' > "$deep/out/report.xml"
    status_is 0 run --force --password-file "$password" -d "$(w "$deep/out")" "$long_input" &&
        cmp "$deep/out/report.xml" "$data/good_ascii.xml"
}
in_place_in_a_long_folder() {
    printf 'old\n' > "$deep/out/linked.xml"
    ln -f "$deep/out/linked.xml" "$deep/out/second name.xml"
    status_is 0 run --force --password-file "$password" -o "$(w "$deep/out/linked.xml")" "$long_input" &&
        cmp "$deep/out/second name.xml" "$data/good_ascii.xml"
}
check "a path beyond 260 characters is decoded beside the file and named whole" beside_the_long_path
check "  and into -o beyond 260 characters" into_a_long_output
check "  and into -d beyond 260 characters, over an old file with --force" over_an_old_file_in_a_long_folder
check "  and a file with two names there rewritten in place, through both" in_place_in_a_long_folder
check "  leaving nothing beside" test -z "$(find "$deep" -name '*.nfd-*')"

report_checks
