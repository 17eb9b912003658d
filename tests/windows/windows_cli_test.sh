#!/usr/bin/env bash
# The command-line program under Wine: a file that `openssl enc` wrote decoded with the password from
# a file, from the environment and from standard input's pipe; a wrong password and an existing
# output refused with their messages and status 1, leaving no file; no password source without a
# terminal is a usage error; an output that is the file standard input reads is refused; a file with
# two names is rewritten in place; Ctrl+C at any moment of a save leaves the old content or the
# whole new one, and nothing beside it.
# Usage: windows_cli_test.sh WINE_RUN PROGRAM DATA_DIR
set -uo pipefail
wine_run=$1 program=$2 data=$3
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
export WINEPREFIX=$work/prefix  # (one of its own, for all its runs)
export NFD_WINESERVER_WAITS=600  # (its programs follow each other; its trap ends the server)

cp "$data/good_ascii.xml.enc" "$work/report.xml.enc"
printf 'Quietude\n' > "$work/password"
printf 'not it\n' > "$work/wrong"
# The Windows name of a file here (Wine's drive Z: is the root folder).
w() { bash "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
run() { bash "$wine_run" "$program" "$@" < /dev/null > "$work/out" 2> "$work/err"; }
status_is() { # status_is STATUS COMMAND...: runs it and compares its exit status
    local expected=$1; shift
    "$@"; local status=$?
    [ "$status" -eq "$expected" ] || { echo "  status $status, expected $expected: $(tr -d '\r' < "$work/err")"; return 1; }
}
said() { tr -d '\r' < "$work/err" | grep -q -F "$1" || { echo "  said: $(tr -d '\r' < "$work/err")"; return 1; }; }

decodes_with_password_file() {
    status_is 0 run --password-file "$(w "$work/password")" "$(w "$work/report.xml.enc")" &&
        cmp "$work/report.xml" "$data/good_ascii.xml"
}
check "decodes beside the input with the password from a file" decodes_with_password_file
check "refuses an existing output without --force" status_is 1 run --password-file "$(w "$work/password")" "$(w "$work/report.xml.enc")"
check "  saying so" said "report.xml"
decodes_with_password_env() {
    rm -f "$work/report.xml"
    NFD_TEST_PASSWORD=Quietude status_is 0 run --password-env NFD_TEST_PASSWORD -o "$(w "$work/env.xml")" "$(w "$work/report.xml.enc")" &&
        cmp "$work/env.xml" "$data/good_ascii.xml"
}
check "decodes with the password from the environment into -o" decodes_with_password_env
wrong_password_writes_nothing() {
    status_is 1 run --password-file "$(w "$work/wrong")" -o "$(w "$work/wrong.xml")" "$(w "$work/report.xml.enc")" &&
        said "Wrong password." && [ ! -e "$work/wrong.xml" ]
}
check "a wrong password says \"Wrong password.\" and writes nothing" wrong_password_writes_nothing
from_a_pipe() {
    bash "$wine_run" "$program" --password-file "$(w "$work/password")" -o - - < "$work/report.xml.enc" > "$work/piped" 2> "$work/err" &&
        cmp "$work/piped" "$data/good_ascii.xml"
}
check "decodes standard input to standard output" from_a_pipe
check "without a password source and a terminal it is a usage error" status_is 2 run "$(w "$work/report.xml.enc")"

# Standard input redirected by cmd, as a Windows user does it: the program reads a handle to the file.
refuses_the_file_standard_input_reads() {
    cp "$data/good_ascii.xml.enc" "$work/same.enc"
    status_is 1 bash "$wine_run" cmd /c "$(w "$program") --force --password-file $(w "$work/password") -o $(w "$work/same.enc") - < $(w "$work/same.enc")" \
        > "$work/out" 2> "$work/err" &&
        said "the output would replace the file itself; nothing was saved." &&
        cmp "$work/same.enc" "$data/good_ascii.xml.enc"
}
check "refuses -o naming the file that standard input reads, even with --force" refuses_the_file_standard_input_reads

# The temporary files of the saves in a folder: none may be left.
nothing_beside() {
    local left
    left=$(find "$1" -name '*.nfd-*' -printf '%f ')
    [ -z "$left" ] || { echo "  left in $1: $left"; return 1; }
}

rewrites_a_file_with_two_names_in_place() {
    mkdir -p "$work/linked"
    printf 'old\n' > "$work/linked/report.xml"
    ln -f "$work/linked/report.xml" "$work/linked/second name.xml"
    status_is 0 run --force --password-file "$(w "$work/password")" -o "$(w "$work/linked/report.xml")" "$(w "$work/report.xml.enc")" &&
        cmp "$work/linked/second name.xml" "$data/good_ascii.xml" && nothing_beside "$work/linked"
}
check "rewrites a file with two names in place, through both, leaving nothing beside" rewrites_a_file_with_two_names_in_place

# The texts that are saved the same everywhere, under the ANSI code pages 1252 and 932. Wine takes
# the code page from the locale, which must exist: ja_JP.UTF-8 is compiled into a folder of the
# test's own (LOCPATH).
saved_as_on_linux() { # saved_as_on_linux LANG
    local name result=0 folder
    folder=$(w "$work/texts")
    [ -n "$folder" ] || { echo "  no Windows name for $work/texts"; return 1; }
    while read -r name; do
        NFD_WINE_LANG=$1 NFD_TEST_PASSWORD=Quietude status_is 0 run --force --password-env NFD_TEST_PASSWORD \
            -o "$folder\\$name.out" "$folder\\$name.enc" || { echo "  $name under $1"; result=1; continue; }
        cmp -s "$work/texts/$name.out" "$work/texts/$name.saved" || { echo "  $name: other bytes under $1"; result=1; }
        if [ -e "$work/texts/$name.reads" ] && ! xmllint --encode UTF-8 "$work/texts/$name.out" 2> /dev/null |
            cmp -s - "$work/texts/$name.reads"; then
            echo "  $name: xmllint reads other characters under $1"; result=1
        fi
    done < "$work/texts/cases"
    return "$result"
}
if command -v openssl > /dev/null && command -v python3 > /dev/null && command -v xmllint > /dev/null; then
    mkdir "$work/texts" "$work/locales"
    python3 "$(dirname "${BASH_SOURCE[0]}")/../tools/text_cases.py" "$work/texts"
    while read -r name; do
        openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:Quietude \
            -in "$work/texts/$name.txt" -out "$work/texts/$name.enc"
        xmllint --encode UTF-8 "$work/texts/$name.txt" > "$work/texts/$name.reads" 2> /dev/null ||
            rm "$work/texts/$name.reads"
    done < "$work/texts/cases"
    check "XML as declared, ASCII and UTF-8 as they are, under code page 1252" saved_as_on_linux en_US.UTF-8
    if localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" > /dev/null 2>&1; then
        export LOCPATH=$work/locales
        check "the same under code page 932 (Shift_JIS)" saved_as_on_linux ja_JP.UTF-8
        unset LOCPATH
    else
        echo "skipped: the texts under code page 932 (localedef cannot make ja_JP.UTF-8)"
    fi
else
    echo "skipped: the texts saved as on Linux (no openssl, python3 or xmllint)"
fi

# Ctrl+C (SIGINT, which Wine hands to the console's handlers) at moments spread over the save of a
# 48 MiB text, over a file with two names (rewritten in place) and over one with one name (replaced):
# whenever it comes, the target holds the old content or the whole new one, under each name, and no
# temporary file, backup or staged copy is left. The moments only vary what is tested.
ctrl_c_leaves_old_or_whole_new() {
    local ways=$1 folder=$work/ctrl-c result=0 way moment pid password target input
    yes 'A line of plain text for the decoder, 0123456789.' | head -c 48M > "$work/big.xml"
    openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:Quietude \
        -in "$work/big.xml" -out "$work/big.xml.enc" || return 1
    # Named beforehand: a background command that still works out its arguments is a subshell of
    # this script, which Ctrl+C would end through its clean-up.
    password=$(w "$work/password") target=$(w "$folder/report.xml") input=$(w "$work/big.xml.enc")
    for way in $ways; do
        for moment in 1.5 2 2.25 2.5 2.75 3 3.5 4; do
            rm -rf "$folder"; mkdir "$folder"
            printf 'old\n' > "$work/old"
            cp "$work/old" "$folder/report.xml"
            [ "$way" = in-place ] && ln -f "$folder/report.xml" "$folder/second name.xml"
            bash "$wine_run" "$program" --force --password-file "$password" -o "$target" "$input" \
                < /dev/null > /dev/null 2>&1 &
            pid=$!
            sleep "$moment"
            kill -INT "$pid" 2>/dev/null
            wait "$pid"
            if ! cmp -s "$folder/report.xml" "$work/old" && ! cmp -s "$folder/report.xml" "$work/big.xml"; then
                echo "  $way, Ctrl+C after $moment s: neither the old content nor the whole new one"; result=1
            fi
            if [ "$way" = in-place ] && ! cmp -s "$folder/report.xml" "$folder/second name.xml"; then
                echo "  $way, Ctrl+C after $moment s: the two names differ"; result=1
            fi
            nothing_beside "$folder" || result=1
        done
    done
    return "$result"
}
if command -v openssl > /dev/null; then
    check "Ctrl+C at any moment of a save leaves the old content or the whole new one, and nothing beside" \
        ctrl_c_leaves_old_or_whole_new "in-place replaced"
else
    echo "skipped: Ctrl+C during a save (no openssl command to make its file)"
fi

report_checks
