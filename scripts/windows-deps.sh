#!/usr/bin/env bash
# Builds OpenSSL, libpng and wxWidgets for 64-bit Windows with mingw-w64 from Debian's own source
# packages (nothing else is fetched) and prints the folder they are installed in, last.
# The built libraries are cached outside the clone (NFD_MINGW_CACHE, default
# /var/cache/norvalent-mingw), keyed by the source versions and the build flags, so a second run
# only prints the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh windows >&2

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
  --disable-printarch --disable-postscript --disable-help --disable-mshtmlhelp
  --disable-webrequest --disable-debugreport --disable-compat30 --disable-secretstore
  --disable-grid --disable-dataviewctrl --disable-treelist --disable-calendar --disable-datepick --disable-timepick
  --disable-richtooltip --disable-richmsgdlg --disable-animatectrl --disable-addremovectrl
  --disable-bannerwindow --disable-commandlinkbutton --disable-editablebox
  --disable-joystick --disable-fswatcher --disable-ipc --disable-tarstream --disable-zipstream"
cache_key() { printf '%s\n' "$@" | sha256sum | cut -c1-16; }
# One prefix per OpenSSL and libpng build; wxWidgets, built last, is stamped with its own key, so
# that changing its flags rebuilds it alone.
key=$(cache_key "$openssl_version" "$openssl_flags" "$libpng_version" "$libpng_flags")
wx_key=$(cache_key "$wx_version" "$wx_flags")
prefix=$cache/$key
echo "Windows libraries: OpenSSL $openssl_version, libpng $libpng_version, wxWidgets $wx_version in $prefix" >&2

build_once() { # build_once NAME FUNCTION: runs FUNCTION unless NAME was built into this prefix
    if [ ! -f "$prefix/.built-$1" ]; then
        echo "Building $1 for Windows..." >&2
        local started=$SECONDS
        # errexit holds inside the subshell only where its status is not tested by || or if.
        local status=0
        set +e
        (set -e; "$2") > "$cache/build-$1.log" 2>&1
        status=$?
        set -e
        [ "$status" -eq 0 ] || { tail -n 40 "$cache/build-$1.log" >&2; exit 1; }
        touch "$prefix/.built-$1"
        echo "  $1 took $((SECONDS - started)) s" >&2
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

# The licences of everything linked into the programs, for the packages (cmake/WindowsPackages.cmake
# reads THIRD-PARTY-NOTICES.txt from the prefix): OpenSSL, libpng and wxWidgets from the sources
# built above; zlib, the mingw-w64 runtime (winpthreads among it) and GCC's runtime libraries from
# the copyright files of the Debian packages that hold them. Written on every run, as the
# toolchain's packages change without the prefix's key, but replaced only when its text changed.
notices_section() { # notices_section TITLE DESCRIPTION FILE...
    printf '%s\n%s\n\n%s\n\n' "$1" "${1//?/=}" "$2"
    shift 2
    cat "$@"
    printf '\n\n'
}
write_notices() {
    local wx_src; wx_src=$(source_dir_of wxwidgets3.2 "$wx_version")
    printf '%s\n\n' "Norvalent File Decoder for Windows contains the following libraries, linked into its programs. \
Their licences follow, as the sources they were built from state them."
    notices_section "OpenSSL $openssl_version (libcrypto)" "Apache License, Version 2.0." \
        "$(source_dir_of openssl "$openssl_version")/LICENSE.txt"
    notices_section "wxWidgets $wx_version" \
        "wxWindows Library Licence, Version 3.1: the GNU Library General Public Licence, Version 2, with an exception that allows distributing programs linked with it under terms of one's own choice. The licence, then the GNU LGPL it builds on." \
        "$wx_src/docs/licence.txt" "$wx_src/docs/lgpl.txt"
    notices_section "libpng $libpng_version" "The PNG Reference Library License version 2 (and the libpng license of the earlier versions)." \
        "$(source_dir_of libpng1.6 "$libpng_version")/LICENSE"
    notices_section "zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev) (Debian package libz-mingw-w64-dev)" "The zlib License." \
        /usr/share/doc/libz-mingw-w64-dev/copyright
    notices_section "mingw-w64 runtime $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev) (Debian package mingw-w64-x86-64-dev), winpthreads included" \
        "The Zope Public License, Version 2.1, the MIT licence (winpthreads) and the other permissive licences and public-domain dedications of its parts, listed file by file." \
        /usr/share/doc/mingw-w64-x86-64-dev/copyright
    notices_section "GCC $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix-runtime) runtime libraries: libstdc++, libgcc, libssp (Debian package gcc-mingw-w64-x86-64-posix-runtime)" \
        "The GNU General Public License, Version 3, with the GCC Runtime Library Exception, Version 3.1, which allows programs compiled with GCC to be distributed under terms of their own choice. The package's copyright file (with the exception's text), then the GNU GPL version 3." \
        /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright /usr/share/common-licenses/GPL-3
}
# Notepad's line ends.
write_notices | sed 's/\r*$/\r/' > "$prefix/THIRD-PARTY-NOTICES.txt.new"
if cmp -s "$prefix/THIRD-PARTY-NOTICES.txt.new" "$prefix/THIRD-PARTY-NOTICES.txt"; then
    rm "$prefix/THIRD-PARTY-NOTICES.txt.new"
else
    mv "$prefix/THIRD-PARTY-NOTICES.txt.new" "$prefix/THIRD-PARTY-NOTICES.txt"
fi

# What the bill of materials of the Windows packages lists besides the program (cmake/WriteSbom.cmake
# reads components.tsv from the prefix): one line a library linked into the programs, tab-separated:
# name, version, SPDX licence expression, the Debian source package as a package URL, how it came here.
# Rewritten on every run, like the notices, for the toolchain's packages.
# source_purl NAME VERSION: a Debian source package as a package URL (a version's + encoded).
source_purl() { printf 'pkg:deb/debian/%s@%s?arch=source' "$1" "${2//+/%2B}"; }
component_taken() { # component_taken NAME LICENCE BINARY-PACKAGE...: from Debian's binary packages
    local name=$1 licence=$2 first=$3 source_name source_version version
    shift 2
    version=$(dpkg-query -W -f='${Version}' "$first")
    source_name=$(dpkg-query -W -f='${source:Package}' "$first")
    source_version=$(dpkg-query -W -f='${source:Version}' "$first")
    local packages=() package
    for package in "$@"; do packages+=("$package $(dpkg-query -W -f='${Version}' "$package")"); done
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$version" "$licence" "$(source_purl "$source_name" "$source_version")" \
        "Taken from the Debian binary packages $(IFS=,; echo "${packages[*]}" | sed 's/,/, /g')."
}
write_components() {
    local built="Built as a static library by scripts/windows-deps.sh from the Debian source package"
    printf '%s\t%s\t%s\t%s\t%s\n' \
        OpenSSL "$openssl_version" Apache-2.0 "$(source_purl openssl "$openssl_version")" \
            "$built openssl $openssl_version (libcrypto)." \
        wxWidgets "$wx_version" "LGPL-2.0-or-later WITH WxWindows-exception-3.1" "$(source_purl wxwidgets3.2 "$wx_version")" \
            "$built wxwidgets3.2 $wx_version (the base and MSW core libraries)." \
        libpng "$libpng_version" libpng-2.0 "$(source_purl libpng1.6 "$libpng_version")" \
            "$built libpng1.6 $libpng_version."
    component_taken zlib Zlib libz-mingw-w64-dev
    component_taken "mingw-w64 runtime" "ZPL-2.1 AND MIT" mingw-w64-x86-64-dev mingw-w64-common
    component_taken "GCC runtime libraries" "GPL-3.0-or-later WITH GCC-exception-3.1" \
        gcc-mingw-w64-x86-64-posix-runtime gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
}
write_components > "$prefix/components.tsv.new"
if cmp -s "$prefix/components.tsv.new" "$prefix/components.tsv"; then
    rm "$prefix/components.tsv.new"
else
    mv "$prefix/components.tsv.new" "$prefix/components.tsv"
fi

echo "$prefix"
