#!/usr/bin/env bash
# Cross-builds the Windows program, its tests and its packages for 64-bit Windows with mingw-w64
# (the `windows` preset; the libraries come from scripts/windows-deps.sh, built once and cached),
# then runs the tests through CTest under Wine in a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(bash scripts/windows-deps.sh | tail -n 1)
cmake --preset windows -DNFD_MINGW_PREFIX="$prefix"
cmake --build build/windows -j"$(nproc)"

# Wine's own prefix, kept beside the libraries. cmake/wine-run.sh, which CTest runs the programs
# with, makes it on first use and sets the rest of Wine's environment (a western locale for the ANSI
# code page 1252 that the tests expect).
export WINEPREFIX=${NFD_MINGW_CACHE:-/var/cache/norvalent-mingw}/wine-prefix WINEDEBUG=-all
# The display stays until Wine's server has ended with the last program.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    status=0
    ctest --test-dir build/windows --output-on-failure || status=$?
    wineserver --wait || true
    exit "$status"
'
echo "Windows build and tests passed; the packages are in build/windows/packages:"
ls -l build/windows/packages
