#!/usr/bin/env bash
# Compiles the program's Windows resource script with the mingw-w64 resource compiler, links it into
# a resource-only DLL and checks what Windows will find there: the two icon groups, each with nine
# 32-bit images of 16 to 256 pixels (only the 256-pixel one PNG-compressed), and the manifest.
# Usage: windows_resources_test.sh WINDRES LD RESOURCE_SCRIPT EXPECTED_PROCESSOR
set -uo pipefail
windres=$1 ld=$2 script=$3 processor=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The host's preprocessor stands in for a mingw compiler, which this check does not need.
"$windres" --preprocessor=cpp -i "$script" -o "$work/resources.o" &&
    "$ld" --dll -e 0 --subsystem windows -o "$work/resources.dll" "$work/resources.o" ||
    { echo "FAILED: the resource script does not compile"; echo "0 passed, 1 failed"; exit 1; }
wrestool -l "$work/resources.dll" > "$work/list"
cat "$work/list"

resource_kinds() {
    local groups icons manifests others
    groups=$(grep -c -- '--type=14 ' "$work/list")
    icons=$(grep -c -- '--type=3 ' "$work/list")
    manifests=$(grep -c -- '--type=24 ' "$work/list")
    others=$(grep -v -c -E -- '--type=(3|14|24) ' "$work/list")
    [ "$groups" -eq 2 ] && [ "$icons" -eq 18 ] && [ "$manifests" -eq 1 ] && [ "$others" -eq 0 ] ||
        { echo "  $groups groups, $icons icons, $manifests manifests, $others others"; return 1; }
}
check "two icon groups of nine images and one manifest, nothing else" resource_kinds
check "AAAAAAAA sorts first among the icon groups" \
    test "$(grep -- '--type=14 ' "$work/list" | head -n 1 | grep -o "name='[^']*'")" = "name='AAAAAAAA'"

little_endian() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

icon_group_is_complete() { # icon_group_is_complete NAME
    local ico="$work/$1.ico" sizes i offset magic
    wrestool -x --type=14 --name="$1" "$work/resources.dll" > "$ico" || return 1
    sizes=$(icotool -l "$ico" | sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2x\3/' | tr '\n' ' ')
    [ "$sizes" = "16x16x32 24x24x32 32x32x32 48x48x32 64x64x32 96x96x32 128x128x32 192x192x32 256x256x32 " ] ||
        { echo "  images: $sizes"; return 1; }
    for i in $(seq 0 8); do
        offset=$(little_endian "$ico" $((6 + 16 * i + 12)) 4)
        magic=$(od -An -tx1 -j "$offset" -N 4 "$ico" | tr -d ' ')
        if [ "$i" -eq 8 ]; then
            [ "$magic" = 89504e47 ] || { echo "  the 256-pixel image is not PNG ($magic)"; return 1; }
        else
            [ "$magic" = 28000000 ] || { echo "  image $i is not an uncompressed bitmap ($magic)"; return 1; }
        fi
    done

}
check "AAAAAAAA holds the nine sizes, 32 bits, the largest PNG-compressed" icon_group_is_complete AAAAAAAA
check "NORVALENT_ICON holds the same nine images" icon_group_is_complete NORVALENT_ICON
check "both groups hold the same images" cmp -s "$work/AAAAAAAA.ico" "$work/NORVALENT_ICON.ico"

wrestool -x --raw --type=24 --name=1 "$work/resources.dll" > "$work/manifest.xml"
manifest_has() { grep -q -- "$1" "$work/manifest.xml" || { echo "  missing: $1"; return 1; }; }
manifest_is_right() {
    manifest_has 'level="asInvoker"' && manifest_has 'uiAccess="false"' &&
        manifest_has 'name="Microsoft.Windows.Common-Controls"' && manifest_has 'version="6.0.0.0"' &&
        manifest_has "processorArchitecture=\"$processor\"" && manifest_has 'publicKeyToken="6595b64144ccf1df"' &&
        manifest_has 'language="\*"' &&
        ! grep -q -i -E 'dpiAware|dpiAwareness' "$work/manifest.xml"
}
check "the manifest: asInvoker, common controls 6.0.0.0 for $processor, no DPI setting" manifest_is_right

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
