#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (xvfb-run on a free display number), whose
# screen is 1280x1024 at 24 bits a pixel unless --screen names another (WIDTHxHEIGHTxDEPTH). The
# environment goes to the command as it is (NO_AT_BRIDGE, GDK_SCALE and the like). xvfb-run is a
# POSIX shell script, which does not pass exported functions on: give a function as text
# (bash -c "$(declare -f NAME); NAME").
# Usage: scripts/with-display.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]
set -euo pipefail
screen=1280x1024x24
if [ "${1:-}" = --screen ]; then
    screen=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: scripts/with-display.sh [--screen WIDTHxHEIGHTxDEPTH] COMMAND [ARGUMENT...]" >&2; exit 2; }
exec xvfb-run -a -s "-screen 0 $screen" "$@"
