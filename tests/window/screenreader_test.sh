#!/usr/bin/env bash
# Runs screenreader_test.py with Orca on a virtual display of its own (so that its window manager
# and screen reader touch no other test), in a D-Bus session of its own, the user folders in a
# temporary place and sound going to ALSA's null device (speech-dispatcher waits for a sound device
# otherwise).
#
# The test's Orca runs beside any other: Orca refuses to start while another Orca of its user runs,
# and its --replace would end (SIGKILL) every Orca of that user, a user's own screen reader
# included, so the test never uses it. Run as root, the test's Orca runs as a system user of its own,
# NFD_SCREEN_READER_USER (nfd-screen-reader, created with useradd --system where it is missing), with
# its own home, D-Bus session, accessibility bus and a copy of the display's Xauthority cookie; runs
# of the test on one machine take turns. Run as another user, Orca runs as that user, and the test is
# skipped (77) while another Orca of that user runs.
# Usage: screenreader_test.sh PROGRAM SLOW_WRITES_LIBRARY DATA_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../lib.sh"
for tool in orca openbox xvfb-run xauth dbus-daemon dbus-run-session setpriv \
    /usr/share/defaults/at-spi2/accessibility.conf; do
    command -v "$tool" >/dev/null || [ -e "$tool" ] ||
        { echo "skipped: $tool is not installed (scripts/install-deps.sh test)"; exit 77; }
done

# orcas_of UID: the Orcas that run as that user, as Orca itself finds them (by process name).
orcas_of() {
    local process
    for process in /proc/[0-9]*; do
        [ "$(cat "$process/comm" 2>/dev/null)" = orca ] && [ "$(stat -c %u "$process" 2>/dev/null)" = "$1" ] &&
            echo "${process#/proc/}"
    done
    return 0
}

lock=
if [ "$(id -u)" -eq 0 ]; then
    orca_user=${NFD_SCREEN_READER_USER:-nfd-screen-reader}
    if ! id -u "$orca_user" >/dev/null 2>&1; then
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$orca_user"
        echo "created the system user $orca_user for the test's screen reader"
    fi
    # One run at a time uses that user; a run waits for the one before it (a minute or two each).
    mkdir -p /run/lock
    exec {lock}>"/run/lock/nfd-screen-reader-test.lock"
    flock -w 500 "$lock" ||
        { echo "skipped: another run of this test has used the user $orca_user for more than 500 s"; exit 77; }
else
    orca_user=$(id -un)
fi
orca_uid=$(id -u "$orca_user")
others=$(orcas_of "$orca_uid")
if [ -n "$others" ]; then
    echo "skipped: Orca runs as $orca_user already (process $(echo "$others" | tr '\n' ' ')); Orca does not start"
    echo "  beside another Orca of its user, and this test ends no process that it did not start."
    [ "$(id -u)" -eq 0 ] || echo "  Run the test as root to give its Orca a user of its own."
    exit 77
fi
echo "the test's Orca runs as $orca_user"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
export GSETTINGS_BACKEND=memory LC_ALL=C.UTF-8
# A sanitized build's runtime wants to be loaded first; the preloaded library only slows writes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# Either one would keep GTK off the accessibility bus.
unset NO_AT_BRIDGE GTK_A11Y
# run_once FILES_DIR: the whole run, on a display and a D-Bus session of its own. Debian's own
# interpreter; another python3 may come first on PATH.
run_once() {
    mkdir "$1"
    # (What runs keeps no copy of the lock: one left behind would hold it.)
    ( if [ -n "$lock" ]; then exec {lock}>&-; fi
    exec timeout 280 bash "$here/../../scripts/with-display.sh" dbus-run-session -- \
        /usr/bin/python3 "$here/screenreader_test.py" "$program" "$slow_writes" "$data" "$1" "$orca_user" )
}
program=$1 slow_writes=$2 data=$3
# Orca handles events on its own time and, on a loaded machine, now and then presents the main
# window "with 1 unfocused dialog" while the keys go to the dialog (seen about once in ten runs).
# Such a run is tried once more from the start; a fault of the program's fails both.
status=0
run_once "$work/files" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "once more, from the start:"
    status=0
    run_once "$work/files-again" || status=$?
fi
exit "$status"
