#!/usr/bin/env bash
# Runs screenreader_test.py with Orca on a virtual display of its own (so that its window manager
# and screen reader touch no other test), in a D-Bus session of its own with the accessibility bus,
# the user folders in a temporary place and sound going to ALSA's null device (speech-dispatcher
# waits for a sound device otherwise).
# Usage: screenreader_test.sh PROGRAM SLOW_WRITES_LIBRARY DATA_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../lib.sh"
for tool in orca openbox xvfb-run dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps.sh test)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc"
export GSETTINGS_BACKEND=memory
# A sanitized build's runtime wants to be loaded first; the preloaded library only slows writes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# Either one would keep GTK off the accessibility bus.
unset NO_AT_BRIDGE GTK_A11Y
# run_once FILES_DIR: the whole run, on a display and a D-Bus session of its own. Debian's own
# interpreter; another python3 may come first on PATH.
run_once() {
    mkdir "$1"
    timeout 280 bash "$here/../../scripts/with-display.sh" dbus-run-session -- \
        /usr/bin/python3 "$here/screenreader_test.py" "$program" "$slow_writes" "$data" "$1"
}
program=$1 slow_writes=$2 data=$3
# Orca handles events on its own time and, on a loaded machine, now and then presents the main
# window "with 1 unfocused dialog" while the keys go to the dialog (seen about once in ten runs).
# Such a run is tried once more from the start; a fault of the program's fails both.
run_once "$work/files" || { echo "once more, from the start:"; run_once "$work/files-again"; }
