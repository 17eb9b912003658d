#!/usr/bin/env bash
# Cross-builds the Windows program, its tests and its packages for 64-bit Windows with mingw-w64
# (the `windows` preset; the libraries come from scripts/windows-deps.sh, built once and cached),
# then runs the tests through CTest under Wine in a virtual display. The packages (MSI, zip, their
# bill of materials and SHA256SUMS) are the same byte for byte from the same commit: their times are
# SOURCE_DATE_EPOCH (default: the last commit's time), their modes fixed whatever the umask.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH
fi
umask 022

prefix=$(bash scripts/windows-deps.sh | tail -n 1)
cmake --preset windows -DNFD_MINGW_PREFIX="$prefix"
cmake --build --preset windows

# Wine's own prefix, kept beside the libraries. cmake/wine-run.sh, which CTest runs the programs
# with, makes it on first use and sets the rest of Wine's environment (a western locale for the ANSI
# code page 1252 that the tests expect).
export WINEPREFIX=${NFD_MINGW_CACHE:-/var/cache/norvalent-mingw}/wine-prefix WINEDEBUG=-all
# The tests under a virtual display, which stays until Wine's server has ended with the last program.
run_tests_then_wait_for_wine() {
    local status=0
    ctest --preset windows || status=$?
    # A figure to read, not a test: the converter in code page 1252, as most Windows users have it.
    bash cmake/wine-run.sh build/windows/bench/converter_throughput.exe || status=$?
    wineserver --wait || true
    return "$status"
}
# xvfb-run is a POSIX shell script, which does not pass exported functions on: the function goes as text.
bash scripts/with-display.sh bash -c "$(declare -f run_tests_then_wait_for_wine); run_tests_then_wait_for_wine"
echo "Windows build and tests passed; the packages are in build/windows/packages:"
ls -l build/windows/packages
