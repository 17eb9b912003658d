#!/usr/bin/env bash
# Checks that the packages are reproducible: builds them a second time from a fresh clone of the
# committed HEAD, at another path, with another umask, time zone and locale, and compares them byte
# for byte with those built before by scripts/package.sh (build/$NFD_PRESET, default release) and
# scripts/windows.sh (build/windows). Where they differ it shows what differs (with diffoscope where
# it is installed, else a listing of each kind of package). The second build makes the programs and
# packages alone, without the tests and benchmarks, which the packages do not contain.
#
# Signed Windows packages (scripts/windows.sh with a certificate) are compared with the unsigned
# rebuild in two steps. Each program in the MSI and the zip, its Authenticode signature removed
# (osslsigncode remove-signature), must be the rebuilt program byte for byte. Then the release's
# signatures (osslsigncode extract-signature) are put on the rebuilt programs and MSI, and the
# packages made of them must be the release's byte for byte: the MSI is a compound file that
# osslsigncode writes anew when it signs it or removes its signature, so a signature removed from
# the MSI does not give back the bytes that msitools wrote, while the release's signature put on
# the rebuilt MSI gives the release's. SHA256SUMS.asc, an OpenPGP signature, is not made again:
# `gpg --verify SHA256SUMS.asc SHA256SUMS` checks it.
# Usage: scripts/reproducible.sh [deb] [windows]      (both when none is named)
#   NFD_REPRODUCE_WORKTREE=1  rebuild the working tree as it is (uncommitted changes too) instead of
#                             HEAD, to check changes before committing them
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb windows)
preset=${NFD_PRESET:-release}
name=norvalent-file-decoder

first_packages() { # first_packages KIND: the folder of the packages built before
    case "$1" in
        deb) echo "$top/build/$preset" ;;
        windows) echo "$top/build/windows/packages" ;;
        *) echo "unknown kind of package: $1" >&2; exit 2 ;;
    esac
}
package_files() { # package_files FOLDER: the files to compare, by name
    (cd "$1" && ls -1 "$name"_*.deb "$name"_*.spdx.json "$name"-*-win64.msi "$name"-*-win64.zip \
        "$name"-*-win64.spdx.json SHA256SUMS 2>/dev/null | LC_ALL=C sort)
}
for kind in "${kinds[@]}"; do
    [ -n "$(package_files "$(first_packages "$kind")")" ] || {
        echo "no $kind packages in $(first_packages "$kind"): build them first (scripts/package.sh, scripts/windows.sh)" >&2
        exit 1
    }
done

work=$(mktemp -d /tmp/nfd-reproduce.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Another path, deeper than the first, and another umask, time zone (13:45 ahead of UTC, a zone
# without tzdata's help) and locale for everything the second build does.
clone=$work/second/checkout/$name
umask 077
export TZ=XYZ-13:45 LANG=C.UTF-8 LC_ALL=C.UTF-8
git clone -q --no-hardlinks "$top" "$clone"
if [ "${NFD_REPRODUCE_WORKTREE:-0}" = 1 ]; then
    # The working tree's files over the clone's, the clone's history kept for the commit's time.
    git ls-files -z -c -o --exclude-standard | tar -c --null -T - -f - | tar -x -C "$clone" -f -
fi
echo "Building the packages again in $clone (umask $(umask), TZ=$TZ, LC_ALL=$LC_ALL)"

# build_windows_again [CMAKE OPTION...]: the Windows packages built in the clone, unsigned where no
# option names signatures (the signing settings of this environment are not the clone's).
build_windows_again() {
    (
        cd "$clone"
        prefix=$(bash scripts/windows-deps.sh | tail -n 1)
        cmake --preset windows -DNFD_MINGW_PREFIX="$prefix" -DNFD_BUILD_TESTS=OFF -DNFD_BUILD_BENCHMARKS=OFF "$@"
        cmake --build --preset windows
    ) >> "$work/windows.log" 2>&1 ||
        { tail -n 40 "$work/windows.log"; echo "the second build of the Windows packages failed" >&2; exit 1; }
}

started=$SECONDS
for kind in "${kinds[@]}"; do
    case "$kind" in
        deb)
            (cd "$clone" && NFD_CONFIGURE_OPTIONS="-DNFD_BUILD_TESTS=OFF -DNFD_BUILD_BENCHMARKS=OFF" \
                bash scripts/package.sh) > "$work/deb.log" 2>&1 ||
                { tail -n 40 "$work/deb.log"; echo "the second build of the .deb failed" >&2; exit 1; }
            ;;
        windows) build_windows_again ;;
    esac
done
echo "The second build took $((SECONDS - started)) s"

# differences FIRST SECOND: what differs between two packages, briefly.
differences() {
    if command -v diffoscope >/dev/null; then
        diffoscope --text - "$1" "$2" | head -n 200
        return
    fi
    cmp -l "$1" "$2" | head -n 10
    echo "  ($(cmp -l "$1" "$2" | wc -l) bytes differ; sizes $(stat -c %s "$1") and $(stat -c %s "$2"))"
    case "$1" in
        *.deb) listing() { dpkg-deb -I "$1" | grep -v '^ new Debian package' ; dpkg-deb -c "$1"; ar tv "$1"; } ;;
        *.zip) listing() { unzip -Z -v "$1" | grep -v -E '^(Archive|There is no zipfile comment|  offset of)'; } ;;
        *.msi) listing() { msiinfo suminfo "$1"; msiinfo streams "$1"; local t; for t in $(msiinfo tables "$1"); do msiinfo export "$1" "$t"; done; } ;;
        *) listing() { cat "$1"; } ;;
    esac
    diff <(listing "$1" 2>&1) <(listing "$2" 2>&1) | head -n 60 || true
}

status=0
# compare FIRST SECOND NAME [HOW]: NAME as it was built before and again, byte for byte.
compare() {
    if [ ! -f "$2" ]; then
        echo "DIFFERS: $3 was not built the second time"; status=1
    elif cmp -s "$1" "$2"; then
        echo "identical: $3${4:+, $4} ($(sha256sum < "$1" | cut -c1-16)...)"
    else
        echo "DIFFERS: $3${4:+, $4}"
        differences "$1" "$2" | sed 's/^/    /'
        status=1
    fi
}

# The Authenticode-signed Windows packages, their signatures in $work/signatures. (osslsigncode
# writes no file that is there already.)
# keep_signature PACKAGE: false where PACKAGE has no signature.
keep_signature() {
    local kept
    kept=$work/signatures/$(basename "$1").sig
    mkdir -p "$work/signatures"
    rm -f "$kept"
    osslsigncode extract-signature -in "$1" -out "$kept" >/dev/null 2>&1
}
# unpack_programs PACKAGE FOLDER: the programs of the MSI or the zip, in FOLDER.
unpack_programs() {
    mkdir -p "$2"
    case "$1" in
        *.msi) msiextract -C "$2" "$1" >/dev/null ;;
        *.zip) unzip -q "$1" '*.exe' -d "$2" ;;
    esac
}
# compare_signed_programs FIRST SECOND: each program of the signed package FIRST, its signature
# removed, against the same program of the unsigned package SECOND; each program's signature kept
# in $work/signatures for the packages made again with them.
compare_signed_programs() {
    local package program name
    package=$(basename "$1")
    rm -rf "$work/programs"
    unpack_programs "$1" "$work/programs/first"
    unpack_programs "$2" "$work/programs/second"
    while read -r program; do
        name=$(basename "$program")
        rm -f "$work/signatures/$name.sig" "$work/programs/stripped.exe"
        osslsigncode extract-signature -in "$work/programs/first/$program" -out "$work/signatures/$name.sig" >/dev/null
        osslsigncode remove-signature -in "$work/programs/first/$program" -out "$work/programs/stripped.exe" >/dev/null
        compare "$work/programs/stripped.exe" "$work/programs/second/$program" "$package: $name" "its signature removed"
    done < <(cd "$work/programs/first" && find . -name '*.exe' | LC_ALL=C sort)
}
signed_windows_packages=false
if [[ " ${kinds[*]} " == *" windows "* ]]; then
    first=$(first_packages windows)
    if command -v osslsigncode >/dev/null && keep_signature "$(ls "$first"/"$name"-*-win64.msi)"; then
        signed_windows_packages=true
    fi
fi
if $signed_windows_packages; then
    echo "The Windows packages are signed: their programs without their signatures"
    for package in "$first"/"$name"-*-win64.msi "$first"/"$name"-*-win64.zip; do
        compare_signed_programs "$package" "$clone/build/windows/packages/$(basename "$package")"
    done
    echo "Building the Windows packages again with the release's signatures put on"
    started=$SECONDS
    build_windows_again -DNFD_AUTHENTICODE_SIGNATURES="$work/signatures"
    echo "That took $((SECONDS - started)) s"
fi

for kind in "${kinds[@]}"; do
    first=$(first_packages "$kind")
    how=""
    case "$kind" in
        deb) second=$clone/build/$preset ;;
        windows)
            second=$clone/build/windows/packages
            ! $signed_windows_packages || how="the release's signatures put on the rebuild"
            ;;
    esac
    while read -r file; do
        compare "$first/$file" "$second/$file" "$file" "$how"
    done < <(package_files "$first")
    if [ -f "$first/SHA256SUMS.asc" ]; then
        echo "not made again: SHA256SUMS.asc in $first, an OpenPGP signature: gpg --verify SHA256SUMS.asc SHA256SUMS checks it"
    fi
done
[ "$status" -eq 0 ] && echo "The packages are reproducible." || echo "The packages are NOT reproducible." >&2
exit "$status"
