#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The build uses the preset named
# in NFD_PRESET (default: release; CI uses ci, which makes every warning an error).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${NFD_PRESET:-release}

bash scripts/install-deps.sh build test
cmake --preset "$preset"
cmake --build --preset "$preset"
# The window tests need a display: a virtual one, whatever the session has.
NO_AT_BRIDGE=1 bash scripts/with-display.sh ctest --preset "$preset"
