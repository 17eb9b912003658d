#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. The window needs a desktop session:
# without a display it says so at once, before installing or building anything.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "scripts/run.sh: the window needs a desktop session, and there is no display here" \
         "(neither DISPLAY nor WAYLAND_DISPLAY is set). Start it from the desktop's terminal." >&2
    exit 1
fi

bash scripts/install-deps.sh build
cmake --preset app
cmake --build --preset app
exec build/app/apps/filedecoder/norvalent-file-decoder
