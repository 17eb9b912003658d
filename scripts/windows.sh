#!/usr/bin/env bash
# Cross-builds the Windows program and its tests for 64-bit Windows with mingw-w64 (the libraries
# from scripts/windows-deps.sh), then checks the executable's resources and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

# The cross-built libraries (built once, then cached), with the packages the rest needs.
prefix=$(bash scripts/windows-deps.sh | tail -n 1)
host=x86_64-w64-mingw32

cd "$source_dir"
cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DNFD_MINGW_PREFIX="$prefix" \
    -DNFD_BUILD_BENCHMARKS=OFF
cmake --build build/windows -j"$(nproc)"

exe=build/windows/apps/filedecoder/norvalent-file-decoder.exe
tests=build/windows/tests
objdump=$host-objdump

echo "== The executable"
ls -l "$exe"
headers=$($objdump -p "$exe")
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || { echo "not a GUI-subsystem program"; exit 1; }
grep -q 'Subsystem.*(Windows CUI)' <<<"$($objdump -p "$tests/window_test.exe")" || { echo "tests are not console programs"; exit 1; }
dlls=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers" | sort -u | tr '\n' ' ')
echo "imports: $dlls"
for dll in $dlls; do
    case "$dll" in
        libstdc++*|libgcc*|libwinpthread*|libssl*|libcrypto*|libpng*|zlib*|wx*) echo "links $dll dynamically"; exit 1 ;;
    esac
done
resources=$(wrestool -l "$exe")
echo "$resources"
[ "$(grep -c -- '--type=14 ' <<<"$resources")" -eq 2 ] || { echo "expected two icon groups"; exit 1; }
[ "$(grep -c -- '--type=24 ' <<<"$resources")" -eq 1 ] || { echo "expected one manifest"; exit 1; }
grep -q -- "--type=14 --name='AAAAAAAA'" <<<"$resources" || { echo "no AAAAAAAA icon group"; exit 1; }
grep -q -- "--type=14 --name='NORVALENT_ICON'" <<<"$resources" || { echo "no NORVALENT_ICON icon group"; exit 1; }
grep -q 'processorArchitecture="amd64"' <<<"$(wrestool -x --raw --type=24 --name=1 "$exe")" ||
    { echo "manifest not for amd64"; exit 1; }

echo "== Tests under Wine"
# Wine's own prefix, kept beside the libraries; a western locale makes the ANSI code page 1252.
export WINEPREFIX=${NFD_MINGW_CACHE:-/var/cache/norvalent-mingw}/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=en_US.UTF-8
close_window=$(mktemp)
trap 'rm -f "$close_window"' EXIT
g++ -O2 tests/tools/close_window.cpp -lX11 -o "$close_window"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    exe=$1 tests=$2 close_window=$3
    wineboot --init >/dev/null 2>&1 || true
    wine "$tests/decoder_test.exe"
    wine "$tests/decoder_memory_test.exe"
    wine "$tests/window_test.exe"
    echo "== The program under Wine"
    wine "$exe" & pid=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^Norvalent File Decoder\$" | head -n 1)
    [ -n "$window" ] || { echo "the program shows no window"; exit 1; }
    echo "window $window titled \"$(xdotool getwindowname "$window")\""
    "$close_window" "$window"
    wait "$pid"
    wineserver --wait || true
' windows-tests "$exe" "$tests" "$close_window"
echo "Windows build and tests passed"
