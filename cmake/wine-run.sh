#!/usr/bin/env bash
# Runs a Windows program under Wine: the cross build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest runs
# the test programs with it. Uses the project's Wine prefix beside the cross-built libraries unless
# WINEPREFIX names another, creates it on first use, and returns the program's exit status.
# Usage: wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${NFD_MINGW_CACHE:-/var/cache/norvalent-mingw}/wine-prefix}
# Quiet, without the .NET and browser installers' prompts and without menu entries in the host's
# desktop; a western locale makes the ANSI code page 1252, which the tests expect, unless
# NFD_WINE_LANG names another (ja_JP.UTF-8 for 932; the locale must exist, LOCPATH may name it).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=${NFD_WINE_LANG:-en_US.UTF-8}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
fi
exec wine "$@"
