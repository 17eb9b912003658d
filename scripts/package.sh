#!/usr/bin/env bash
# Builds the Debian package, puts its bill of materials (SPDX) beside it, writes their SHA256SUMS and
# prints where they are. The build uses the preset named in NFD_PRESET (default: release) and its
# folder build/<preset>; NFD_CONFIGURE_OPTIONS adds options to its configuration (scripts/reproducible.sh
# builds the program alone). The same commit gives the same package byte for byte: its times are
# SOURCE_DATE_EPOCH (default: the last commit's time), its modes do not depend on the umask.
# NFD_OPENPGP_KEY (and NFD_OPENPGP_PASSPHRASE_FILE), where set, sign SHA256SUMS: SHA256SUMS.asc
# beside it (scripts/openpgp-sign.sh).
#
# With --check (CI, as root or with sudo) it then reviews the package with lintian (any error or
# warning fails), validates the desktop entry and the AppStream metadata, checks what
# `cmake --install --prefix` writes, installs the package, checks its programs with hardening-check,
# starts the installed program under a virtual display to see its window and icon and to decode a
# file with the password from the installed settings file, and removes the package again. It checks
# that the bill of materials lists every package of the Depends line.
# Usage: scripts/package.sh [--check]
set -euo pipefail
# The passphrase's file as named from where the script was started.
[ -z "${NFD_OPENPGP_PASSPHRASE_FILE:-}" ] || NFD_OPENPGP_PASSPHRASE_FILE=$(realpath "$NFD_OPENPGP_PASSPHRASE_FILE")
cd "$(dirname "$0")/.."
source tests/lib.sh

check_round_trip=false
case "${1:-}" in
    --check) check_round_trip=true ;;
    "") ;;
    *) echo "usage: scripts/package.sh [--check]" >&2; exit 2 ;;
esac
preset=${NFD_PRESET:-release}
build=build/$preset
# The package's time stamps (CPack's archive members) and modes (CPack's folders and archive
# members take the umask's).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH
fi
umask 022
name=norvalent-file-decoder
settings=/etc/$name.conf

bash scripts/install-deps.sh build test package
# Without these cpack stops (file) or makes a package without dependencies (dpkg-shlibdeps).
for tool in file dpkg-shlibdeps; do
    command -v "$tool" >/dev/null ||
        { echo "$tool is missing: run bash scripts/install-deps.sh package" >&2; exit 1; }
done

# shellcheck disable=SC2086  # options, split at spaces
cmake --preset "$preset" ${NFD_CONFIGURE_OPTIONS:-}
cmake --build --preset "$preset"
rm -f "$build"/"$name"_*.deb "$build"/"$name"_*.spdx.json
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/"$name"_*.deb)
# The bill of materials that the package holds, beside it too.
sbom=${package%.deb}.spdx.json
cp "$build/apps/filedecoder/sbom/$name.spdx.json" "$sbom"

depends=$(dpkg-deb --field "$package" Depends)
if [ -z "$depends" ]; then
    rm -f "$package"
    echo "the package has no Depends line: dpkg-shlibdeps computed no dependencies; removed $package" >&2
    exit 1
fi
contents=$(dpkg-deb --contents "$package")
docs=./usr/share/doc/$name
for file in "./usr/bin/$name" "./usr/bin/norvalent-decode" "./usr/share/man/man1/$name.1.gz" \
    "./usr/share/man/man1/norvalent-decode.1.gz" "$docs/copyright" "$docs/changelog.gz" "$docs/$name.spdx.json" \
    ".$settings"; do
    grep -q " $file\$" <<< "$contents" || { echo "the package lacks $file" >&2; exit 1; }
done
cmake -DOUTPUT="$build/SHA256SUMS" -DFILES="$package;$sbom" -P cmake/Sha256Sums.cmake  # as for the Windows packages
bash scripts/openpgp-sign.sh "$build/SHA256SUMS"  # SHA256SUMS.asc, where NFD_OPENPGP_KEY names a key
echo "Built $package"
echo "  depends on: $depends"
echo "  its bill of materials: $sbom"
echo "  their checksums are in $build/SHA256SUMS: check a download with sha256sum -c SHA256SUMS"
echo "  install it with: sudo apt-get install ./$package"
$check_round_trip || exit 0

# ---- The review and the round trip (CI) ----
linux=apps/filedecoder/resources/linux
desktop-file-validate "$linux/com.norvalent.FileDecoder.desktop"
appstreamcli validate --no-net "$linux/com.norvalent.FileDecoder.metainfo.xml"

check "lintian finds no error and no warning in the package" lintian --fail-on error,warning "$package"
checksum_matches() { (cd "$build" && sha256sum --quiet -c SHA256SUMS); }
check "SHA256SUMS matches the package and its bill of materials" checksum_matches
if [ -f "$build/SHA256SUMS.asc" ]; then
    check "SHA256SUMS.asc is a good OpenPGP signature of SHA256SUMS" \
        gpg --batch --quiet --verify "$build/SHA256SUMS.asc" "$build/SHA256SUMS"
fi
holds_the_sbom_beside_it() {
    dpkg-deb --fsys-tarfile "$package" | tar -xO "./usr/share/doc/$name/$name.spdx.json" | cmp -s - "$sbom"
}
check "the package holds the bill of materials that is beside it" holds_the_sbom_beside_it
check "the bill of materials lists the package's dependencies" bash tests/process/sbom_test.sh deb "$sbom" "$package"
changelog_names_this_version() {
    local package_version changelog_version
    package_version=$(dpkg-deb --field "$package" Version)
    changelog_version=$(dpkg-parsechangelog -l apps/filedecoder/resources/debian/changelog -S Version)
    [ "$changelog_version" = "$package_version" ] ||
        { echo "  the changelog's latest version is $changelog_version, the package's $package_version"; return 1; }
}
check "the changelog's latest entry is the package's version" changelog_names_this_version

work=$(mktemp -d)
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
[ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
trap '"${apt[@]}" purge -y "$name" >/dev/null; rm -rf "$work"' EXIT
use_temporary_user_folders "$work/user"

installs_inside_its_prefix() {
    cmake --install "$build" --prefix "$work/prefix" >/dev/null || return 1
    local outside
    outside=$(grep -v "^$work/prefix/" "$build/install_manifest.txt")
    [ -z "$outside" ] || { echo "  written outside the prefix: $outside"; return 1; }
    [ -f "$work/prefix/etc/$name.conf" ] || { echo "  no etc/$name.conf in the prefix"; return 1; }
}
check "cmake --install --prefix DIR writes only into DIR, settings in DIR/etc" installs_inside_its_prefix

"${apt[@]}" install -y "./$package"
for file in /usr/bin/$name /usr/bin/norvalent-decode /usr/share/man/man1/$name.1.gz \
    /usr/share/man/man1/norvalent-decode.1.gz /usr/share/doc/$name/copyright \
    /usr/share/applications/com.norvalent.FileDecoder.desktop \
    /usr/share/icons/hicolor/scalable/apps/com.norvalent.FileDecoder.svg \
    /usr/share/metainfo/com.norvalent.FileDecoder.metainfo.xml "$settings"; do
    check "the package installs $file" test -f "$file"
done
check "the package marks $settings as a configuration file" \
    grep -qx "$settings" "/var/lib/dpkg/info/$name.conffiles"

# Debian's hardening, as hardening-check sees it. Two of its checks need a word:
# - Control-flow protection: it looks for the IBT and SHSTK note, which the linker keeps only when
#   every object linked has it, and Debian 12's C start files (Scrt1.o, crti.o) have not, so no
#   program linked on Debian 12 passes it (/usr/bin/ls neither). The program's own code must show
#   the landing pads that -fcf-protection puts at its functions' starts instead.
# - Fortified functions: it counts only the __*_chk calls. Both programs' fortified calls are
#   __open64_2 and the like (the command line writes its messages with fwrite, which has no checked
#   form), and every other call is one the compiler proved safe, so it reports "only unprotected
#   functions" (its manual calls this a false alarm). Such a call must be there.
# - Branch protection: hardening-check from Debian 13 on looks for AArch64's branch protection on
#   amd64 programs too, which they cannot have; it knows --nobranchprotection, Debian 12's does not.
is_hardened() { # is_hardened PROGRAM [HARDENING-CHECK OPTION...]
    local options=(--nocfprotection) usage
    usage=$(hardening-check --help 2>&1 || true)  # (it ends with status 1 after its usage)
    grep -q -e --nobranchprotection <<<"$usage" && options+=(--nobranchprotection)
    hardening-check "${options[@]}" "${@:2}" "$1" || return 1
    # (A few landing pads come with the C start files whatever the program's own flags.)
    [ "$(objdump -d "$1" | grep -c endbr64)" -gt 100 ] || { echo "  no control-flow landing pads"; return 1; }
    [ "$(objdump -T "$1" | grep -c -E ' __[a-z0-9]+_(chk|2)$')" -gt 0 ] || { echo "  no fortified call"; return 1; }
}
check "norvalent-decode is built with Debian's hardening" is_hardened /usr/bin/norvalent-decode --nofortify
check "$name is built with Debian's hardening" is_hardened "/usr/bin/$name" --nofortify

# On the small screen that xvfb-run gives by default.
check "the installed program shows its window and icons and decodes with its installed password" \
    env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory bash scripts/with-display.sh --screen 640x480x8 \
    tests/process/installed_program_test.sh "$settings" "$work" "$build/tests/tools/close_window"

# The command-line program, installed: a file decoded with a password from a file.
decodes_from_the_command_line() {
    printf "<notes>from the command line</notes>\n" > "$work/cli.xml"
    openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:nightly \
        -in "$work/cli.xml" -out "$work/cli-in.xml.enc"
    printf "nightly\n" > "$work/password"
    /usr/bin/norvalent-decode --password-file "$work/password" -o "$work/cli-out.xml" "$work/cli-in.xml.enc" &&
        cmp "$work/cli.xml" "$work/cli-out.xml"
}
check "the installed norvalent-decode decodes a file" decodes_from_the_command_line
names_the_package_version() {
    local shown
    shown=$(/usr/bin/norvalent-decode --version | head -n 1)
    [ "$shown" = "norvalent-decode (Norvalent File Decoder) $(dpkg-deb --field "$package" Version)" ] ||
        { echo "  it says: $shown"; return 1; }
}
check "the installed norvalent-decode --version names the package's version" names_the_package_version

report_checks || exit 1
echo "package round trip passed"
