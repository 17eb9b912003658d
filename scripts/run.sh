#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake --preset app
cmake --build --preset app
exec build/app/apps/filedecoder/norvalent-file-decoder
