#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metadata, builds the Debian package, installs it,
# starts the installed program under a virtual display to see its window and icon, then removes the
# package again. Expects the release build of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test package
linux=apps/filedecoder/resources/linux
desktop-file-validate "$linux/com.norvalent.FileDecoder.desktop"
appstreamcli validate --no-net "$linux/com.norvalent.FileDecoder.metainfo.xml"

cmake --preset release
cmake --build --preset release
(cd build/release && rm -f ./*.deb && cpack -G DEB)
package=$(ls build/release/norvalent-file-decoder_*.deb)
dpkg-deb --info "$package"

DEBIAN_FRONTEND=noninteractive apt-get install -y "./$package"
trap 'apt-get remove -y norvalent-file-decoder' EXIT
test -f /usr/share/applications/com.norvalent.FileDecoder.desktop
test -f /usr/share/icons/hicolor/scalable/apps/com.norvalent.FileDecoder.svg
test -f /usr/share/metainfo/com.norvalent.FileDecoder.metainfo.xml
test -f /etc/norvalent-file-decoder.conf

NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a bash -c '
    set -euo pipefail
    /usr/bin/norvalent-file-decoder & pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name "^Norvalent File Decoder\$" | head -n 1)
    [ -n "$window" ] || { echo "the installed program shows no window"; exit 1; }
    # GDK leaves out of the X property the sizes that would make it too large (192 and 256).
    sizes=$(xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | tr "\n" " ")
    echo "the installed program shows its window with the icon sizes: $sizes"
    for size in 16 24 32 48 64; do
        [[ "$sizes" == *"Icon ($size x $size)"* ]] || { echo "no $size px icon"; exit 1; }
    done
    "$1" "$window"
    wait "$pid"
' package-check build/release/tests/close_window
echo "package round trip passed"
