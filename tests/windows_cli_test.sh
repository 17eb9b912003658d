#!/usr/bin/env bash
# The command-line program under Wine: a file that `openssl enc` wrote decoded with the password from
# a file, from the environment and from standard input's pipe; a wrong password and an existing
# output refused with their messages and status 1, leaving no file; no password source without a
# terminal is a usage error.
# Usage: windows_cli_test.sh WINE_RUN PROGRAM DATA_DIR
set -uo pipefail
wine_run=$1 program=$2 data=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"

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

report_checks
