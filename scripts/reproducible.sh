#!/usr/bin/env bash
# Checks that the packages are reproducible: builds them a second time from a fresh clone of the
# committed HEAD, at another path, with another umask, time zone and locale, and compares them byte
# for byte with those built before by scripts/package.sh (build/$NFD_PRESET, default release) and
# scripts/windows.sh (build/windows). Where they differ it shows what differs (with diffoscope where
# it is installed, else a listing of each kind of package). The second build makes the programs and
# packages alone, without the tests and benchmarks, which the packages do not contain.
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

started=$SECONDS
for kind in "${kinds[@]}"; do
    case "$kind" in
        deb)
            (cd "$clone" && NFD_CONFIGURE_OPTIONS="-DNFD_BUILD_TESTS=OFF -DNFD_BUILD_BENCHMARKS=OFF" \
                bash scripts/package.sh) > "$work/deb.log" 2>&1 ||
                { tail -n 40 "$work/deb.log"; echo "the second build of the .deb failed" >&2; exit 1; }
            ;;
        windows)
            (
                cd "$clone"
                prefix=$(bash scripts/windows-deps.sh | tail -n 1)
                cmake --preset windows -DNFD_MINGW_PREFIX="$prefix" -DNFD_BUILD_TESTS=OFF -DNFD_BUILD_BENCHMARKS=OFF
                cmake --build --preset windows
            ) > "$work/windows.log" 2>&1 ||
                { tail -n 40 "$work/windows.log"; echo "the second build of the Windows packages failed" >&2; exit 1; }
            ;;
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
for kind in "${kinds[@]}"; do
    first=$(first_packages "$kind")
    case "$kind" in
        deb) second=$clone/build/$preset ;;
        windows) second=$clone/build/windows/packages ;;
    esac
    while read -r file; do
        if [ ! -f "$second/$file" ]; then
            echo "DIFFERS: $file was not built the second time"; status=1
        elif cmp -s "$first/$file" "$second/$file"; then
            echo "identical: $file ($(sha256sum < "$first/$file" | cut -c1-16)...)"
        else
            echo "DIFFERS: $file"
            differences "$first/$file" "$second/$file" | sed 's/^/    /'
            status=1
        fi
    done < <(package_files "$first")
done
[ "$status" -eq 0 ] && echo "The packages are reproducible." || echo "The packages are NOT reproducible." >&2
exit "$status"
