#!/usr/bin/env bash
# Checks what Windows will find in the program's resources: the two icon groups, each with nine
# 32-bit images of 16 to 256 pixels (only the 256-pixel one PNG-compressed), and the manifest.
# Either compiles the resource script with the mingw-w64 resource compiler into a resource-only DLL
# (no Windows build needed), or reads the linked program, and then also checks that it is a GUI
# program that needs no DLL beside the system's and that the test programs are console programs.
# Usage: windows_resources_test.sh WINDRES LD RESOURCE_SCRIPT EXPECTED_PROCESSOR
#        windows_resources_test.sh --linked OBJDUMP PROGRAM EXPECTED_PROCESSOR [CONSOLE_PROGRAM...]
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [ "$1" = --linked ]; then
    objdump=$2 binary=$3 processor=$4
    console_programs=("${@:5}")
else
    windres=$1 ld=$2 script=$3 processor=$4
    binary=$work/resources.dll
    # The host's preprocessor stands in for a mingw compiler, which this check does not need.
    "$windres" --preprocessor=cpp -i "$script" -o "$work/resources.o" &&
        "$ld" --dll -e 0 --subsystem windows -o "$binary" "$work/resources.o" ||
        { echo "FAILED: the resource script does not compile"; echo "0 passed, 1 failed"; exit 1; }
fi
wrestool -l "$binary" > "$work/list"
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
    wrestool -x --type=14 --name="$1" "$binary" > "$ico" || return 1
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

wrestool -x --raw --type=24 --name=1 "$binary" > "$work/manifest.xml"
manifest_has() { grep -q -- "$1" "$work/manifest.xml" || { echo "  missing: $1"; return 1; }; }
manifest_is_right() {
    manifest_has 'level="asInvoker"' && manifest_has 'uiAccess="false"' &&
        manifest_has 'name="Microsoft.Windows.Common-Controls"' && manifest_has 'version="6.0.0.0"' &&
        manifest_has "processorArchitecture=\"$processor\"" && manifest_has 'publicKeyToken="6595b64144ccf1df"' &&
        manifest_has 'language="\*"' &&
        ! grep -q -i -E 'dpiAware|dpiAwareness' "$work/manifest.xml"
}
check "the manifest: asInvoker, common controls 6.0.0.0 for $processor, no DPI setting" manifest_is_right

if [ -z "${objdump:-}" ]; then
    report_checks
    exit
fi

subsystem_is() { # subsystem_is BINARY "Windows GUI"|"Windows CUI"
    local subsystem
    subsystem=$("$objdump" -p "$1" | grep '^Subsystem')
    [[ "$subsystem" == *"($2)" ]] || { echo "  $1: $subsystem"; return 1; }
}
check "the program is a GUI-subsystem program" subsystem_is "$binary" "Windows GUI"
for program in "${console_programs[@]}"; do
    check "$(basename "$program") is a console program" subsystem_is "$program" "Windows CUI"
done

# DLLs that every Windows installation has; the C++ runtime, OpenSSL, libpng, zlib and the toolkit
# are linked in statically.
system_dll='^(kernel32|user32|gdi32|comdlg32|comctl32|advapi32|shell32|shlwapi|ole32|oleaut32|oleacc|uuid|rpcrt4|uxtheme|version|winspool\.drv|winmm|msimg32|imm32|ws2_32|crypt32|bcrypt|msvcrt|api-ms-win-[a-z0-9-]+)(\.dll)?$'
imports_system_dlls_only() {
    local dlls dll others=()
    dlls=$("$objdump" -p "$binary" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
    echo "  imports: $(tr '\n' ' ' <<<"$dlls")"
    for dll in $dlls; do
        grep -q -E "$system_dll" <<<"$dll" || others+=("$dll")
    done
    [ ${#others[@]} -eq 0 ] || { echo "  not system DLLs: ${others[*]}"; return 1; }
}
check "the program imports system DLLs only" imports_system_dlls_only
report_checks
