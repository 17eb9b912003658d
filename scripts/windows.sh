#!/usr/bin/env bash
# Cross-builds the Windows program and its tests for 64-bit Windows with mingw-w64, from Debian 12
# packages and Debian's own source packages of OpenSSL, libpng and wxWidgets (nothing else is
# fetched), then checks the executable's resources and runs the tests under Wine.
# The built libraries are cached outside the clone (NFD_MINGW_CACHE, default
# /var/cache/norvalent-mingw), keyed by the source versions and the build flags.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

bash scripts/install-deps.sh windows

# Debian's source packages: turn on the deb-src entries beside the existing deb ones.
if ! grep -R -q -E '^(Types: .*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -i -E 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    else
        sed -n -E 's/^deb (.*)$/deb-src \1/p' /etc/apt/sources.list > /etc/apt/sources.list.d/norvalent-deb-src.list
    fi
    apt-get update -qq
fi

cache=${NFD_MINGW_CACHE:-/var/cache/norvalent-mingw}

# fetch_source PACKAGE: unpacks the newest source version that the archives serve (a security
# update's source is not always there) under $cache/src and prints that version.
fetch_source() {
    local version dir
    for version in $(apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -u -V -r); do
        dir="$cache/src/$1-$version"
        if [ ! -f "$dir/.unpacked" ]; then
            rm -rf "$dir"; mkdir -p "$dir"
            (cd "$dir" && apt-get source -qq "$1=$version" >/dev/null 2>&1) || { rm -rf "$dir"; continue; }
            touch "$dir/.unpacked"
        fi
        echo "$version"
        return 0
    done
    echo "no source of $1 could be fetched" >&2
    return 1
}
source_dir_of() { find "$cache/src/$1-$2" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

openssl_version=$(fetch_source openssl)
libpng_version=$(fetch_source libpng1.6)
wx_version=$(fetch_source wxwidgets3.2)
host=x86_64-w64-mingw32
# The posix thread model throughout, as the program's own build uses.
export CC=$host-gcc-posix CXX=$host-g++-posix

openssl_flags="mingw64 no-shared no-module no-tests no-engine no-dso --cross-compile-prefix=$host-"
libpng_flags="--host=$host --disable-shared --enable-static"
wx_flags="--host=$host --build=x86_64-linux-gnu --with-msw --disable-shared --enable-unicode
  --with-libpng=sys --with-zlib=sys --without-libjpeg --without-libtiff --without-liblzma --without-expat
  --without-regex --without-opengl --disable-xrc --disable-html --disable-webview
  --disable-mediactrl --disable-stc --disable-aui --disable-ribbon --disable-propgrid --disable-richtext
  --disable-sockets --disable-protocols --disable-url --disable-fs_inet --disable-svg --disable-sound
  --disable-printarch --disable-postscript --disable-help --disable-mshtmlhelp --disable-html
  --disable-webrequest --disable-debugreport --disable-compat30 --disable-secretstore --disable-propgrid
  --disable-grid --disable-dataviewctrl --disable-treelist --disable-calendar --disable-datepick --disable-timepick
  --disable-richtooltip --disable-richmsgdlg --disable-animatectrl --disable-addremovectrl
  --disable-bannerwindow --disable-commandlinkbutton --disable-editablebox
  --disable-joystick --disable-fswatcher --disable-ipc --disable-tarstream --disable-zipstream"
hash() { printf '%s\n' "$@" | sha256sum | cut -c1-16; }
# One prefix per OpenSSL and libpng build; wxWidgets, built last, is stamped with its own key, so
# that changing its flags rebuilds it alone.
key=$(hash "$openssl_version" "$openssl_flags" "$libpng_version" "$libpng_flags")
wx_key=$(hash "$wx_version" "$wx_flags")
prefix=$cache/$key
echo "Windows libraries: OpenSSL $openssl_version, libpng $libpng_version, wxWidgets $wx_version in $prefix"

build_once() { # build_once NAME FUNCTION: runs FUNCTION unless NAME was built into this prefix
    if [ ! -f "$prefix/.built-$1" ]; then
        echo "Building $1 for Windows..."
        local started=$SECONDS
        (set -e; "$2") > "$cache/build-$1.log" 2>&1 || { tail -n 40 "$cache/build-$1.log"; exit 1; }
        touch "$prefix/.built-$1"
        echo "  $1 took $((SECONDS - started)) s"
    fi
}

build_openssl() {
    cd "$(source_dir_of openssl "$openssl_version")"
    # shellcheck disable=SC2086
    env -u CC -u CXX ./Configure $openssl_flags --prefix="$prefix" --libdir=lib
    make -j"$(nproc)" build_libs
    make install_dev
}

build_libpng() {
    cd "$(source_dir_of libpng1.6 "$libpng_version")"
    # shellcheck disable=SC2086
    ./configure $libpng_flags --prefix="$prefix"
    make -j"$(nproc)"
    make install
}

build_wxwidgets() {
    local src; src=$(source_dir_of wxwidgets3.2 "$wx_version")
    rm -rf "$src/build-msw"; mkdir "$src/build-msw"; cd "$src/build-msw"
    # shellcheck disable=SC2086
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" ../configure $wx_flags --prefix="$prefix"
    make -j"$(nproc)"
    make install
}

mkdir -p "$prefix"
build_once openssl build_openssl
build_once libpng build_libpng
build_once "wxwidgets-$wx_key" build_wxwidgets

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
export WINEPREFIX=$cache/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=en_US.UTF-8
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
