#!/usr/bin/env bash
# Runs accessibility_test.py in a D-Bus session of its own, with the accessibility bus on and the
# user folders in a temporary place, so that nothing is written to the real home.
# Usage: accessibility_test.sh PROGRAM CLOSE_WINDOW DATA_DIR (under a display: xvfb-run)
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
use_temporary_user_folders "$work"
export GSETTINGS_BACKEND=memory
# Either one would keep GTK off the accessibility bus.
unset NO_AT_BRIDGE GTK_A11Y
# Debian's own interpreter, the one python3-pyatspi is installed for (another python3 may come first
# on PATH).
timeout 120 dbus-run-session -- /usr/bin/python3 "$here/accessibility_test.py" "$@"
