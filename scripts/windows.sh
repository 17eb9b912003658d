#!/usr/bin/env bash
# Cross-builds the Windows program, its tests and its packages for 64-bit Windows with mingw-w64
# (the `windows` preset; the libraries come from scripts/windows-deps.sh, built once and cached),
# then runs the tests through CTest under Wine in a virtual display. The packages (MSI, zip, their
# bill of materials and SHA256SUMS) are the same byte for byte from the same commit: their times are
# SOURCE_DATE_EPOCH (default: the last commit's time), their modes fixed whatever the umask.
#
# Signed where a certificate and a key are given (without them the packages are unsigned):
#   NFD_AUTHENTICODE_PKCS12         the Authenticode certificate and its key, a PKCS#12 file: both
#                                   programs are signed before they go into the MSI and the zip, and
#                                   the MSI once built (SHA-256, osslsigncode)
#   NFD_AUTHENTICODE_PASSWORD_FILE  a file whose first line is that file's password
#   NFD_AUTHENTICODE_TIMESTAMP_URL  an RFC 3161 time-stamp server, where the signatures get a time stamp
#   NFD_OPENPGP_KEY                 an OpenPGP key in gpg's keyring: SHA256SUMS.asc, a detached,
#                                   armoured signature of SHA256SUMS (scripts/openpgp-sign.sh)
#   NFD_OPENPGP_PASSPHRASE_FILE     its passphrase's file, where the key has one and no agent gives it
# NFD_WINDOWS_TESTS, where set, runs only the tests that this regular expression names (ctest -R).
set -euo pipefail
# The signing files as named from where the script was started.
for variable in NFD_AUTHENTICODE_PKCS12 NFD_AUTHENTICODE_PASSWORD_FILE NFD_OPENPGP_PASSPHRASE_FILE; do
    [ -z "${!variable:-}" ] || export "$variable=$(realpath "${!variable}")"
done
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH
fi
umask 022

# The signing settings, given to the build every time (empty where unsigned), so that a build folder
# signed before is not signed again with a certificate no longer named.
signing=(-DNFD_AUTHENTICODE_PKCS12= -DNFD_AUTHENTICODE_PASSWORD_FILE= -DNFD_AUTHENTICODE_TIMESTAMP_URL=
         -DNFD_AUTHENTICODE_SIGNATURES=)
if [ -n "${NFD_AUTHENTICODE_PKCS12:-}" ]; then
    for file in "$NFD_AUTHENTICODE_PKCS12" "${NFD_AUTHENTICODE_PASSWORD_FILE:-}"; do
        [ -r "$file" ] || { echo "NFD_AUTHENTICODE_PKCS12 and NFD_AUTHENTICODE_PASSWORD_FILE must name readable files" >&2; exit 2; }
    done
    # (of two settings of one variable, CMake keeps the later)
    signing+=(-DNFD_AUTHENTICODE_PKCS12="$NFD_AUTHENTICODE_PKCS12"
              -DNFD_AUTHENTICODE_PASSWORD_FILE="$NFD_AUTHENTICODE_PASSWORD_FILE"
              -DNFD_AUTHENTICODE_TIMESTAMP_URL="${NFD_AUTHENTICODE_TIMESTAMP_URL:-}")
    echo "Signing the programs and the MSI with $NFD_AUTHENTICODE_PKCS12${NFD_AUTHENTICODE_TIMESTAMP_URL:+, time-stamped by $NFD_AUTHENTICODE_TIMESTAMP_URL}"
else
    echo "No Authenticode certificate (NFD_AUTHENTICODE_PKCS12): the programs and the MSI are not signed."
fi

prefix=$(bash scripts/windows-deps.sh | tail -n 1)
cmake --preset windows -DNFD_MINGW_PREFIX="$prefix" "${signing[@]}"
cmake --build --preset windows
bash scripts/openpgp-sign.sh build/windows/packages/SHA256SUMS

# Every test and test program runs under Wine in a prefix of its own (cmake/wine-run.sh, which CTest
# runs the programs with, copies it from a template and sets the rest of Wine's environment: a
# western locale for the ANSI code page 1252 that the tests expect), so a WINEPREFIX of the caller's
# is left alone, and two runs on one machine never share a wineserver or a window.
unset WINEPREFIX
export WINEDEBUG=-all
# The tests under a virtual display of their own.
run_tests() {
    local status=0
    ctest --preset windows ${NFD_WINDOWS_TESTS:+-R "$NFD_WINDOWS_TESTS"} || status=$?
    # A figure to read, not a test: the converter in code page 1252, as most Windows users have it.
    bash cmake/wine-run.sh build/windows/bench/converter_throughput.exe || status=$?
    return "$status"
}
# xvfb-run is a POSIX shell script, which does not pass exported functions on: the function goes as text.
bash scripts/with-display.sh bash -c "$(declare -f run_tests); run_tests"
echo "Windows build and tests passed; the packages are in build/windows/packages:"
ls -l build/windows/packages
