#!/usr/bin/env bash
# Checks what Windows will find in the program's resources: the two icon groups, each with nine
# 32-bit images of 16 to 256 pixels (only the 256-pixel one PNG-compressed), the manifest (per-monitor
# DPI awareness, long paths, the supported Windows versions) and the version block with the project's
# version.
# Either compiles the resource script with the mingw-w64 resource compiler into a resource-only DLL
# (no Windows build needed), or reads the linked programs, and then also checks that the window
# program is a GUI program that needs no DLL beside the system's, that norvalent-decode has its own
# manifest (long paths, the supported Windows versions) and version block, that both are hardened (ASLR with high entropy, no execution of data, the stack
# protector and fortified calls) and that the test programs are console programs.
# Usage: windows_resources_test.sh WINDRES LD RESOURCE_SCRIPT EXPECTED_PROCESSOR EXPECTED_VERSION
#        windows_resources_test.sh --linked OBJDUMP PROGRAM CLI_PROGRAM EXPECTED_PROCESSOR
#                                  EXPECTED_VERSION [TEST_PROGRAM...]
# (a linked program's link map, PROGRAM.exe.map, is beside it).
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

if [ "$1" = --linked ]; then
    objdump=$2 binary=$3 cli_program=$4 processor=$5 version=$6
    test_programs=("${@:7}")
else
    windres=$1 ld=$2 script=$3 processor=$4 version=$5
    binary=$work/resources.dll
    # The host's preprocessor stands in for a mingw compiler, which this check does not need.
    "$windres" --preprocessor=cpp -i "$script" -o "$work/resources.o" &&
        "$ld" --dll -e 0 --subsystem windows -o "$binary" "$work/resources.o" ||
        { echo "FAILED: the resource script does not compile"; echo "0 passed, 1 failed"; exit 1; }
fi
wrestool -l "$binary" > "$work/list"
cat "$work/list"

resource_kinds() {
    local groups icons manifests versions others
    groups=$(grep -c -- '--type=14 ' "$work/list")
    icons=$(grep -c -- '--type=3 ' "$work/list")
    manifests=$(grep -c -- '--type=24 ' "$work/list")
    versions=$(grep -c -- '--type=16 ' "$work/list")
    others=$(grep -v -c -E -- '--type=(3|14|16|24) ' "$work/list")
    [ "$groups" -eq 2 ] && [ "$icons" -eq 18 ] && [ "$manifests" -eq 1 ] && [ "$versions" -eq 1 ] && [ "$others" -eq 0 ] ||
        { echo "  $groups groups, $icons icons, $manifests manifests, $versions version blocks, $others others"; return 1; }
}
check "two icon groups of nine images, one manifest and one version block, nothing else" resource_kinds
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
manifest=$work/manifest.xml  # the manifest that the checks below read
manifest_has() { grep -q -- "$1" "$manifest" || { echo "  missing: $1"; return 1; }; }
manifest_is_right() {
    manifest_has 'level="asInvoker"' && manifest_has 'uiAccess="false"' &&
        manifest_has 'name="Microsoft.Windows.Common-Controls"' && manifest_has 'version="6.0.0.0"' &&
        manifest_has "processorArchitecture=\"$processor\"" && manifest_has 'publicKeyToken="6595b64144ccf1df"' &&
        manifest_has 'language="\*"'
}
check "the manifest: asInvoker, common controls 6.0.0.0 for $processor" manifest_is_right
# Each setting in the namespace that Windows reads it from; a misspelt one is silently ignored.
dpi_awareness_is_per_monitor() {
    manifest_has '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' &&
        manifest_has '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' &&
        manifest_has '<application xmlns="urn:schemas-microsoft-com:asm.v3">'
}
check "the manifest: per-monitor (v2) DPI awareness" dpi_awareness_is_per_monitor
long_paths() {
    manifest_has '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' &&
        manifest_has '<application xmlns="urn:schemas-microsoft-com:asm.v3">'
}
check "the manifest: paths beyond 260 characters (longPathAware)" long_paths
# Vista, 7, 8, 8.1 and 10/11, each once.
supports_windows_versions() {
    local ids expected
    ids=$(grep -o -E '<supportedOS Id="\{[0-9a-f-]+\}"/>' "$manifest" | LC_ALL=C sort | tr '\n' ' ')
    expected=$(printf '<supportedOS Id="{%s}"/>\n' e2011457-1546-43c5-a5fe-008deee3d3f0 \
        35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
        1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a | LC_ALL=C sort | tr '\n' ' ')
    [ "$ids" = "$expected" ] || { echo "  supported: $ids"; return 1; }
    manifest_has '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">'
}
check "the manifest names Windows Vista, 7, 8, 8.1 and 10/11 as supported" supports_windows_versions

# The version block: VS_FIXEDFILEINFO's numbers (after its signature 0xFEEF04BD) and the
# StringFileInfo's UTF-16 strings, each value the string after its name.
fixed_versions() { # fixed_versions BLOCK: "FILE PRODUCT" as a.b.c.d each
    local at
    at=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE' "$1" | head -n 1 | cut -d : -f 1)
    [ -n "$at" ] || return 1
    read -r file_ms file_ls product_ms product_ls < <(od -An -tu4 -j $((at + 8)) -N 16 "$1")
    printf '%d.%d.%d.%d %d.%d.%d.%d\n' $((file_ms >> 16)) $((file_ms & 65535)) $((file_ls >> 16)) $((file_ls & 65535)) \
        $((product_ms >> 16)) $((product_ms & 65535)) $((product_ls >> 16)) $((product_ls & 65535))
}
version_string() { strings -e l -n 2 "$1" | tr -d '\r' | awk -v name="$2" 'found { print; exit } $0 == name { found = 1 }'; }
copyright=$(grep -m 1 '^Copyright ' "$(dirname "${BASH_SOURCE[0]}")/../../LICENSE")
# The version as four numbers: 1.2.3 is 1.2.3.0.
IFS=. read -r -a parts <<<"$version"
numbers="${parts[0]:-0}.${parts[1]:-0}.${parts[2]:-0}.${parts[3]:-0}"
version_block_is() { # version_block_is BINARY PROGRAM_NAME DESCRIPTION
    local block="$work/$2.version" name expected actual failed=0
    wrestool -x --raw --type=16 "$1" > "$block" && [ -s "$block" ] || { echo "  no version block"; return 1; }
    actual=$(fixed_versions "$block")
    [ "$actual" = "$numbers $numbers" ] || { echo "  file and product version numbers: $actual"; failed=1; }
    while IFS='|' read -r name expected; do
        actual=$(version_string "$block" "$name")
        [ "$actual" = "$expected" ] || { echo "  $name: \"$actual\", expected \"$expected\""; failed=1; }
    done <<EOT
ProductName|Norvalent File Decoder
CompanyName|Norvalent
FileDescription|$3
FileVersion|$version
ProductVersion|$version
LegalCopyright|$copyright
OriginalFilename|$2.exe
InternalName|$2
EOT
    [ "$failed" -eq 0 ]
}
check "the version block: $version, Norvalent File Decoder by Norvalent" \
    version_block_is "$binary" norvalent-file-decoder "Norvalent File Decoder"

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
check "norvalent-decode.exe is a console program" subsystem_is "$cli_program" "Windows CUI"
for program in "${test_programs[@]}"; do
    check "$(basename "$program") is a console program" subsystem_is "$program" "Windows CUI"
done
check "norvalent-decode.exe has its own version block: $version, the command line" \
    version_block_is "$cli_program" norvalent-decode "Norvalent File Decoder command line"
cli_resource_kinds() {
    local kinds
    kinds=$(wrestool -l "$cli_program" | grep -o -E -- '--type=[0-9]+ ' | LC_ALL=C sort | tr -d ' ' | tr '\n' ' ')
    [ "$kinds" = "--type=16 --type=24 " ] || { echo "  resources: $kinds"; return 1; }
}
check "norvalent-decode.exe has one manifest and one version block, nothing else" cli_resource_kinds
wrestool -x --raw --type=24 --name=1 "$cli_program" > "$work/cli-manifest.xml"
manifest=$work/cli-manifest.xml
runs_as_invoker() { manifest_has 'level="asInvoker"' && manifest_has 'uiAccess="false"'; }
check "norvalent-decode.exe's manifest: asInvoker" runs_as_invoker
check "norvalent-decode.exe's manifest: paths beyond 260 characters (longPathAware)" long_paths
check "norvalent-decode.exe's manifest names Windows Vista, 7, 8, 8.1 and 10/11 as supported" supports_windows_versions

# Hardening. Address-space randomisation needs the relocations kept (.reloc) and the DLL
# characteristics HIGH_ENTROPY_VA (0x20), DYNAMIC_BASE (0x40) and NX_COMPAT (0x100).
is_randomised_without_executable_data() { # is_randomised_without_executable_data BINARY
    local headers flags missing=() flag
    # Read whole before grep: grep -q ending early would fail the pipe (pipefail).
    headers=$("$objdump" -p "$1")
    flags=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<<"$headers")
    for flag in 20:HIGH_ENTROPY_VA 40:DYNAMIC_BASE 100:NX_COMPAT; do
        (( 0x$flags & 0x${flag%%:*} )) || missing+=("${flag#*:}")
        grep -q -x -E "[[:space:]]+${flag#*:}" <<<"$headers" || missing+=("${flag#*:} (by name)")
    done
    [ ${#missing[@]} -eq 0 ] || { echo "  DllCharacteristics $flags lacks ${missing[*]}"; return 1; }
    grep -q -E '^ +[0-9]+ \.reloc ' <<<"$("$objdump" -h "$1")" || { echo "  no .reloc section"; return 1; }
}
# The stripped programs keep no symbols: the stack protector shows by the message of libssp's
# handler, linked in for its guard; fortified calls by the link map, which names the checked
# functions (libssp's *-chk.o members) pulled in for the program's own objects.
has_stack_protector_and_fortified_calls() { # has_stack_protector_and_fortified_calls BINARY
    local checked
    grep -q -F '*** stack smashing detected ***' <<<"$(strings -a "$1")" || { echo "  no stack protector handler"; return 1; }
    [ -f "$1.map" ] || { echo "  no link map $1.map"; return 1; }
    checked=$(grep -o -E 'libssp\.a\([a-z]+-chk\.o\)' "$1.map" | sort -u | tr '\n' ' ')
    [ -n "$checked" ] || { echo "  no checked function linked"; return 1; }
    echo "  checked functions from $checked"
}
for program in "$binary" "$cli_program"; do
    check "$(basename "$program"): randomised base (high entropy, with relocations), no executable data" \
        is_randomised_without_executable_data "$program"
    check "$(basename "$program"): the stack protector and fortified calls" has_stack_protector_and_fortified_calls "$program"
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
