#!/usr/bin/env bash
# Runs a Windows program under Wine: the cross build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest runs
# the test programs with it. Returns the program's exit status.
#
# Every run has a Wine prefix, and so a wineserver and a set of windows, that no other run shares:
# - without WINEPREFIX, one made for this run alone, whose server is ended and which is removed
#   when the program has ended;
# - with WINEPREFIX (a test that runs several programs in one prefix of its own), that one, made
#   on first use and left to the caller.
# A prefix is made by copying a template (under a second; wineboot takes about 12 s), which is
# made once per Wine version in the cache beside the cross-built libraries (NFD_WINE_TEMPLATE
# names another folder) and never run in afterwards.
# Usage: wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
# Quiet, without the .NET and browser installers' prompts and without menu entries in the host's
# desktop; a western locale makes the ANSI code page 1252, which the tests expect, unless
# NFD_WINE_LANG names another (ja_JP.UTF-8 for 932; the locale must exist, LOCPATH may name it).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=${NFD_WINE_LANG:-en_US.UTF-8}
# (An empty WINEPREFIX, as CTest gives the test programs, is none: Wine refuses an empty one.)
[ -n "${WINEPREFIX:-}" ] || unset WINEPREFIX

template=${NFD_WINE_TEMPLATE:-${NFD_MINGW_CACHE:-/var/cache/norvalent-mingw}/wine-prefix-template-$(wine --version | tr -c 'A-Za-z0-9.\n' '-')}

# Makes the template: in a folder of its own, then renamed into place, so that a copy never sees
# half of one; a second run that makes it meanwhile keeps the first one's. Without a home folder
# for Wine to link the user's Desktop, Documents and the like to (a copy would keep links into the
# home of whichever run made it, gone since): they are folders of the prefix itself.
make_template() {
    local fresh
    mkdir -p "$(dirname "$template")"
    fresh=$(mktemp -d "$template.XXXXXX")
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$fresh/no-home" WINEPREFIX="$fresh/prefix" \
        wineboot --init >/dev/null 2>&1
    WINEPREFIX=$fresh/prefix wineserver --wait || true
    mv -T "$fresh/prefix" "$template" 2>/dev/null || true
    rm -rf "$fresh"
}

# make_prefix FOLDER: a fresh prefix there, unless it holds one.
make_prefix() {
    [ -f "$1/system.reg" ] && return 0
    [ -f "$template/system.reg" ] || make_template
    mkdir -p "$1"
    cp -a "$template/." "$1/"
}

if [ -n "${WINEPREFIX:-}" ]; then
    make_prefix "$WINEPREFIX"
    # A caller that runs many short programs one after another sets NFD_WINESERVER_WAITS (seconds)
    # and ends its server itself: a server that ends by itself, 3 s after its last program, can take
    # the next program's connection with it ("recvmsg: Connection reset by peer"). Callers that wait
    # for the server to end (it writes the registry then) leave it unset. (Where a server runs
    # already, it stays as it is.)
    [ -z "${NFD_WINESERVER_WAITS:-}" ] || wineserver -p"$NFD_WINESERVER_WAITS" 2>/dev/null || true
    exec wine "$@"
fi

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/nfd-wine.XXXXXX")
export WINEPREFIX
# This run's server, and nobody else's, ends with it.
trap 'wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
make_prefix "$WINEPREFIX"
status=0
wine "$@" || status=$?
exit "$status"
