#!/usr/bin/env bash
# The Windows packages on a fresh Windows (a new Wine prefix): the MSI installs silently, puts the
# program, its settings file (in Windows line ends), the Start menu shortcut and the Add/Remove
# Programs entry in place, the installed program starts with the initial password; a newer MSI
# replaces it and keeps an edited settings file, an older one is refused, and removing it leaves
# nothing behind. The portable zip, unpacked into a fresh folder, starts with the initial password
# from its settings file (in Windows line ends too) and writes nothing outside it but the user's own
# files. Both hold the licence, the third-party notices and the bill of materials
# (the one beside them, as norvalent-file-decoder.spdx.json); SHA256SUMS beside them checks them all.
# Usage: windows_packages_test.sh WINE_RUN WINDOW_PROBE PROGRAM SETTINGS ICON VERSION MSI
#                                 UPGRADE_VERSION UPGRADE_MSI ZIP SHA256SUMS LICENSE
set -uo pipefail
wine_run=$1 probe=$2 program=$3 settings=$4 icon_file=$5 version=$6 msi=$7 upgrade_version=$8 upgrade_msi=$9 zip=${10}
checksums=${11} licence=${12}
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib.sh"
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"
export WINEPREFIX=$work/prefix

wine() { bash "$wine_run" "$@"; }
# Wine writes its registry files when its server ends, a few seconds after the last program.
settle() { wineserver --wait 2>/dev/null || true; }
# What drive C holds, one path a line.
files_of_drive_c() { (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort); }
registry_keys() { cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | grep -a '^\[' | sed 's/\] [0-9]*$/]/' | LC_ALL=C sort -u; }
added_lines() { LC_ALL=C comm -13 "$1" "$2"; }
# starts_with_password PROGRAM PASSWORD: windows_program_test.sh in this prefix, its report indented.
starts_with_password() { bash "$here/windows_program_test.sh" "$wine_run" "$1" "$probe" "$2" "$WINEPREFIX" | sed 's/^/    /'; }

install_dir="$WINEPREFIX/drive_c/Program Files/Norvalent/File Decoder"
installed_program='C:\Program Files\Norvalent\File Decoder\norvalent-file-decoder.exe'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The bill of materials beside the packages (sbom_test.sh checks its contents).
sbom=${zip%.zip}.spdx.json
initial_password=$(sed -n 's/^InitialPassword=//p' "$settings" | tr -d '\r')

# licences_are_in FOLDER: the project's licence with Windows line ends, and the notices, in Windows
# line ends, with the licence of every library linked into the programs.
licences_are_in() {
    sed 's/$/\r/' "$licence" | cmp -s - "$1/LICENSE.txt" || { echo "  LICENSE.txt is not the project's licence"; return 1; }
    local notices="$1/THIRD-PARTY-NOTICES.txt" text missing=()
    [ -s "$notices" ] || { echo "  no THIRD-PARTY-NOTICES.txt"; return 1; }
    [ "$(grep -c -v $'\r$' "$notices")" -eq 0 ] || { echo "  THIRD-PARTY-NOTICES.txt has lines without CR LF"; return 1; }
    # OpenSSL, wxWidgets, libpng, zlib, the mingw-w64 runtime and GCC's runtime libraries.
    for text in "Apache License" "Version 2.0, January 2004" "WXWINDOWS LIBRARY LICENCE" \
        "PNG Reference Library License version 2" "License: Zlib" "Jean-loup Gailly and Mark Adler" \
        "mingw-w64-libraries/winpthreads" "GCC RUNTIME LIBRARY EXCEPTION" "GNU GENERAL PUBLIC LICENSE"; do
        grep -q -F "$text" "$notices" || missing+=("\"$text\"")
    done
    [ ${#missing[@]} -eq 0 ] || { echo "  THIRD-PARTY-NOTICES.txt lacks ${missing[*]}"; return 1; }
}

echo "== The checksums"
checksums_match() {
    local names
    names=$(awk '{ print $2 }' "$checksums" | LC_ALL=C sort | tr '\n' ' ')
    [ "$names" = "$(basename "$msi") $(basename "$sbom") $(basename "$zip") " ] || { echo "  SHA256SUMS lists: $names"; return 1; }
    (cd "$(dirname "$checksums")" && sha256sum --quiet -c SHA256SUMS) || { echo "  sha256sum -c failed"; return 1; }
}
check "SHA256SUMS beside the packages lists the MSI, the zip and the bill of materials by name, and they match" checksums_match

echo "== A fresh Wine prefix"
wine wineboot --init >/dev/null 2>&1
settle
files_of_drive_c > "$work/files-before"
registry_keys > "$work/keys-before"

# The Add/Remove Programs entries named "Norvalent File Decoder", as "KEY VERSION" lines.
programs_entries() {
    wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
        /^HKEY/ { key = $0 }
        $1 == "DisplayName" && $0 ~ /REG_SZ +Norvalent File Decoder$/ { named[key] = 1 }
        $1 == "DisplayVersion" { versions[key] = $3 }
        END { for (k in named) print k, versions[k] }'
}
value_of() { # value_of KEY NAME
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n -E "s/^ +$2 +REG_[A-Z_]+ +//p"
}
shortcuts() { find "$WINEPREFIX/drive_c" -name 'Norvalent File Decoder.lnk'; }

installs_silently() {
    wine msiexec /i "$(winepath_of "$1")" /qn /l*v "$(winepath_of "$work/install.log")"
    local status=$?
    [ "$status" -eq 0 ] || { echo "  msiexec ended with $status"; tail -n 20 "$work/install.log" | tr -d '\r'; return 1; }
}
winepath_of() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

echo "== Installing $(basename "$msi")"
check "msiexec /i /qn installs it with status 0" installs_silently "$msi"
check "the program is in Program Files\\Norvalent\\File Decoder" cmp -s "$program" "$install_dir/norvalent-file-decoder.exe"
# settings_in_crlf_are FILE: FILE is the settings file with Windows line ends, for Notepad.
settings_in_crlf_are() {
    sed 's/$/\r/' "$settings" | cmp -s - "$1" || { echo "  $1 is not the settings file in CR LF"; return 1; }
}
check "the settings file is beside it, with Windows line ends" settings_in_crlf_are "$install_dir/norvalent-file-decoder.conf"
check "the command-line program is beside it" test -s "$install_dir/norvalent-decode.exe"
check "the licence and the third-party notices are beside it" licences_are_in "$install_dir"
check "the bill of materials is beside it" cmp -s "$sbom" "$install_dir/norvalent-file-decoder.spdx.json"

one_entry_of_version() { # one_entry_of_version VERSION
    local entries
    entries=$(programs_entries)
    [ "$(grep -c . <<<"$entries")" -eq 1 ] && [ "${entries##* }" = "$1" ] ||
        { echo "  entries: ${entries:-none}"; return 1; }
}
check "Add/Remove Programs has one entry, version $version" one_entry_of_version "$version"
# Windows Installer keeps the product's icon for Add/Remove Programs beside its own product record.
entry_is_complete() {
    local key publisher icon
    key=$(programs_entries | cut -d ' ' -f 1)
    publisher=$(value_of "$key" Publisher)
    [ "$publisher" = Norvalent ] || { echo "  publisher: $publisher"; return 1; }
    icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
        sed -n -E 's/^ +ProductIcon +REG_SZ +//p')
    [[ "$icon" == *norvalent.ico ]] && cmp -s "$(wine winepath -u "$icon" 2>/dev/null | tr -d '\r')" "$icon_file" ||
        { echo "  icon: ${icon:-none}"; return 1; }
}
check "the entry names the publisher Norvalent and has the program's icon" entry_is_complete
per_machine() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18\Products' 2>/dev/null |
        tr -d '\r' | grep -q '^HKEY.*Products\\'
}
check "it is installed per machine" per_machine

shortcut_points_at_program() {
    local found
    found=$(shortcuts)
    [ "$(grep -c . <<<"$found")" -eq 1 ] || { echo "  shortcuts: ${found:-none}"; return 1; }
    echo "  ${found#"$WINEPREFIX/"}"
    # The link's target path is stored as ANSI text, its icon's path as UTF-16.
    strings "$found" | grep -q -F "$installed_program" || { echo "  the shortcut does not point at the program"; return 1; }
    strings -e l "$found" | grep -q 'norvalent\.ico$' || { echo "  the shortcut has not the program's icon"; return 1; }
}
check "the Start menu shortcut \"Norvalent File Decoder\" points at the program, with its icon" shortcut_points_at_program

echo "== The installed program"
check "the installed program starts with the initial password and closes" \
    starts_with_password "$installed_program" "$initial_password"

echo "== Upgrading to $upgrade_version"
edited="InitialPassword=Changed by the administrator"
printf '# Edited after installation\r\n%s\r\n' "$edited" > "$install_dir/norvalent-file-decoder.conf"
cp "$install_dir/norvalent-file-decoder.conf" "$work/edited.conf"
check "msiexec /i /qn installs the newer version with status 0" installs_silently "$upgrade_msi"
check "one Add/Remove Programs entry remains, version $upgrade_version" one_entry_of_version "$upgrade_version"
check "the edited settings file is kept" cmp -s "$work/edited.conf" "$install_dir/norvalent-file-decoder.conf"
check "the upgraded program starts with the edited password" \
    starts_with_password "$installed_program" "${edited#InitialPassword=}"

echo "== Installing the older version over it"
downgrade_refused() {
    wine msiexec /i "$(winepath_of "$msi")" /qn /l*v "$(winepath_of "$work/downgrade.log")"
    local status=$?
    [ "$status" -ne 0 ] || { echo "  msiexec ended with 0"; return 1; }
    # Wine's log leaves out the message that Windows shows, so the log shows the newer version found
    # and the package holds the message for that case.
    grep -a -q 'WIX_DOWNGRADE_DETECTED = {' "$work/downgrade.log" || { echo "  no newer version detected"; return 1; }
    msiinfo export "$msi" LaunchCondition | tr -d '\r' | grep -q -x -F "NOT WIX_DOWNGRADE_DETECTED	$downgrade_message" ||
        { echo "  the package gives no message for it"; return 1; }
}
downgrade_message="A newer version of Norvalent File Decoder is already installed. Remove it first to install this older version."
check "msiexec refuses the older version, saying \"$downgrade_message\"" downgrade_refused
check "the newer version stays installed" one_entry_of_version "$upgrade_version"

echo "== Removing it"
removes_silently() {
    wine msiexec /x "$(winepath_of "$upgrade_msi")" /qn
    local status=$?
    [ "$status" -eq 0 ] || { echo "  msiexec ended with $status"; return 1; }
}
check "msiexec /x /qn removes it with status 0" removes_silently
no_entry() { local entries; entries=$(programs_entries); [ -z "$entries" ] || { echo "  entries: $entries"; return 1; }; }
check "no Add/Remove Programs entry remains" no_entry
check "no shortcut remains" test -z "$(shortcuts)"
settle
# Windows Installer keeps its own cache folder, empty now.
files_of_drive_c | grep -v -x './windows/Installer' > "$work/files-after"
left_files() {
    local added
    added=$(added_lines "$work/files-before" "$work/files-after")
    [ -z "$added" ] || { echo "  left: $added"; return 1; }
}
check "no file or folder remains on drive C" left_files
# Windows Installer's own registry folders stay, empty.
registry_keys | grep -v -E '^\[Software\\\\(Classes\\\\Installer\\\\(Features|Products|UpgradeCodes)|Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\\\\(UpgradeCodes|UserData\\\\S-1-5-18\\\\(Components|Products)))\]$' \
    > "$work/keys-after"
left_keys() {
    local added
    added=$(added_lines "$work/keys-before" "$work/keys-after")
    [ -z "$added" ] || { echo "  left: $added"; return 1; }
}
check "no registry key remains" left_keys
check "nothing that was there before is gone" test -z "$(LC_ALL=C comm -23 "$work/files-before" <(files_of_drive_c))"

echo "== The portable zip"
zip_holds_the_program() {
    local name entries
    name=$(basename "$zip" .zip)
    entries=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
    [ "$entries" = "$name/LICENSE.txt $name/README.txt $name/THIRD-PARTY-NOTICES.txt $name/norvalent-decode.exe $name/norvalent-file-decoder.conf $name/norvalent-file-decoder.exe $name/norvalent-file-decoder.spdx.json " ] ||
        { echo "  entries: $entries"; return 1; }
}
check "the zip holds one folder with both programs, the settings file, a read-me, the licences and the bill of materials" zip_holds_the_program
mkdir "$work/portable"
unzip -q "$zip" -d "$work/portable"
portable=$work/portable/$(basename "$zip" .zip)
check "the zip's licence and third-party notices are complete" licences_are_in "$portable"
check "the zip's settings file has Windows line ends" settings_in_crlf_are "$portable/norvalent-file-decoder.conf"
check "the zip's bill of materials is the one beside it" cmp -s "$sbom" "$portable/norvalent-file-decoder.spdx.json"
readme_names_the_licences() {
    grep -q 'LICENSE.txt' "$portable/README.txt" && grep -q 'THIRD-PARTY-NOTICES.txt' "$portable/README.txt"
}
check "the read-me names them" readme_names_the_licences
settle
files_of_drive_c > "$work/files-before-portable"
check "the unpacked program starts with the initial password and closes" \
    starts_with_password "$portable/norvalent-file-decoder.exe" "$initial_password"
settle
writes_only_user_files() {
    local added
    added=$(added_lines "$work/files-before-portable" <(files_of_drive_c) | grep -v '^\./users/')
    [ -z "$added" ] || { echo "  written: $added"; return 1; }
    [ "$(find "$portable" -newer "$work/files-before-portable" | wc -l)" -eq 0 ] ||
        { echo "  written in its folder: $(find "$portable" -newer "$work/files-before-portable")"; return 1; }
}
check "it writes nothing outside the user's folders, nor into its own folder" writes_only_user_files

report_checks
