#!/usr/bin/env bash
# Runs a Windows test program under Wine with the ANSI code page of another locale: Wine takes the
# code page from the locale, which must exist; it is compiled into a folder of the test's own
# (LOCPATH). NFD_TEST_CODE_PAGE tells the program which code page it must find. Status 77 (skipped)
# where localedef cannot make the locale.
# Usage: code_page_test.sh WINE_RUN CODE_PAGE LOCALE PROGRAM [ARGUMENTS...]
set -uo pipefail
wine_run=$1 code_page=$2 locale=$3
shift 3
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
if ! localedef -i "${locale%%.*}" -f "${locale#*.}" "$locales/$locale" > /dev/null 2>&1; then
    echo "skipped: localedef cannot make $locale"
    exit 77
fi
LOCPATH=$locales NFD_WINE_LANG=$locale NFD_TEST_CODE_PAGE=$code_page bash "$wine_run" "$@"
