#!/usr/bin/env bash
# Builds the Debian package and prints where it is. The build uses the preset named in NFD_PRESET
# (default: release) and its folder build/<preset>.
#
# With --check (CI, as root or with sudo) it then validates the desktop entry and the AppStream
# metadata, checks what `cmake --install --prefix` writes, installs the package, starts the
# installed program under a virtual display to see its window and icon and to decode a file with
# the password from the installed settings file, and removes the package again.
# Usage: scripts/package.sh [--check]
set -euo pipefail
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
name=norvalent-file-decoder
settings=/etc/$name.conf

bash scripts/install-deps.sh build test package
# Without these cpack stops (file) or makes a package without dependencies (dpkg-shlibdeps).
for tool in file dpkg-shlibdeps; do
    command -v "$tool" >/dev/null ||
        { echo "$tool is missing: run bash scripts/install-deps.sh package" >&2; exit 1; }
done

cmake --preset "$preset"
cmake --build --preset "$preset"
rm -f "$build"/"$name"_*.deb
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/"$name"_*.deb)

depends=$(dpkg-deb --field "$package" Depends)
if [ -z "$depends" ]; then
    rm -f "$package"
    echo "the package has no Depends line: dpkg-shlibdeps computed no dependencies; removed $package" >&2
    exit 1
fi
contents=$(dpkg-deb --contents "$package")
for file in "./usr/bin/$name" "./usr/bin/norvalent-decode" "./usr/share/man/man1/norvalent-decode.1.gz" \
    ".$settings"; do
    grep -q " $file\$" <<< "$contents" || { echo "the package lacks $file" >&2; exit 1; }
done
echo "Built $package"
echo "  depends on: $depends"
echo "  install it with: sudo apt-get install ./$package"
$check_round_trip || exit 0

# ---- The round trip (CI) ----
linux=apps/filedecoder/resources/linux
desktop-file-validate "$linux/com.norvalent.FileDecoder.desktop"
appstreamcli validate --no-net "$linux/com.norvalent.FileDecoder.metainfo.xml"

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
for file in /usr/bin/$name /usr/bin/norvalent-decode /usr/share/man/man1/norvalent-decode.1.gz \
    /usr/share/applications/com.norvalent.FileDecoder.desktop \
    /usr/share/icons/hicolor/scalable/apps/com.norvalent.FileDecoder.svg \
    /usr/share/metainfo/com.norvalent.FileDecoder.metainfo.xml "$settings"; do
    check "the package installs $file" test -f "$file"
done
check "the package marks $settings as a configuration file" \
    grep -qx "$settings" "/var/lib/dpkg/info/$name.conffiles"

# Under a virtual display: the window with its icon, and a file made with the shipped password
# decoded without typing one, which shows that the program found its installed settings.
shows_its_window_and_finds_its_settings() {
    NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a bash -c '
        set -euo pipefail
        source tests/lib.sh
        work=$1 close_window=$2 password=$3
        printf "<notes>shipped password</notes>\n" > "$work/expected.xml"
        openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass "pass:$password" \
            -in "$work/expected.xml" -out "$work/notes.xml.enc"
        /usr/bin/norvalent-file-decoder & pid=$!
        window=$(window_of "$pid" "^Norvalent File Decoder\$")
        [ -n "$window" ] || { echo "  the installed program shows no window"; exit 1; }
        # GDK leaves out of the X property the sizes that would make it too large (192 and 256).
        sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | tr "\n" " ")
        echo "  icon sizes: $sizes"
        for size in 16 24 32 48 64; do
            [[ "$sizes" == *"Icon ($size x $size)"* ]] || { echo "  no $size px icon"; exit 1; }
        done
        focus "$window"; sleep 0.3
        xdotool type --delay 5 "$work/notes.xml.enc"
        xdotool key Return
        dialog=$(window_of "$pid" "^Save decoded file\$")
        [ -n "$dialog" ] || { echo "  no save dialog: the password from $0 did not decode"; kill "$pid"; exit 1; }
        focus "$dialog"; sleep 0.5
        xdotool key Return
        for _ in $(seq 100); do [ -s "$work/notes.xml" ] && break; sleep 0.1; done
        close_and_wait "$close_window" "$window" "$pid"
        cmp "$work/expected.xml" "$work/notes.xml"
    ' "$settings" "$work" "$build/tests/close_window" \
        "$(sed -n 's/^InitialPassword=//p' "$settings")"
}
check "the installed program shows its window and icons and decodes with its installed password" \
    shows_its_window_and_finds_its_settings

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

report_checks || exit 1
echo "package round trip passed"
