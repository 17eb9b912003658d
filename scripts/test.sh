#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test
cmake --preset release
cmake --build --preset release
# The window tests need a display: a virtual one, whatever the session has.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset release
