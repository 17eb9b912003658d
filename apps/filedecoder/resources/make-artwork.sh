#!/usr/bin/env bash
# Regenerates the committed logo and icon from norvalent.svg (needs librsvg2-bin and imagemagick):
# logo.png, 140 x 56 RGBA, and logo@2x.png, 280 x 112, for screens at twice the usual density;
# logo-dark.png and logo-dark@2x.png, the same drawing for dark backgrounds (its blue lines and
# lettering light, for a contrast of at least 4.5:1 on dark and black themes);
# norvalent.ico, nine sizes of the mark, the 256 px one PNG-compressed;
# and the mark alone as scalable icon.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 140 -h 56 norvalent.svg -o "$tmp/logo.png"
convert-im6.q16 "$tmp/logo.png" -depth 8 -define png:color-type=6 -strip PNG32:logo.png
rsvg-convert -w 280 -h 112 norvalent.svg -o "$tmp/logo@2x.png"
convert-im6.q16 "$tmp/logo@2x.png" -depth 8 -define png:color-type=6 -strip PNG32:logo@2x.png

# The dark variant: the dark blue (#1f4e79) and slate (#4a6a8a) of the outlines and lettering made
# light; the paper and the key keep their colours.
sed -e 's/#1f4e79/#9ec5f0/g' -e 's/#4a6a8a/#c5d5e6/g' -e 's/#6d8fb3/#8fb0d3/g' norvalent.svg > "$tmp/dark.svg"
rsvg-convert -w 140 -h 56 "$tmp/dark.svg" -o "$tmp/logo-dark.png"
convert-im6.q16 "$tmp/logo-dark.png" -depth 8 -define png:color-type=6 -strip PNG32:logo-dark.png
rsvg-convert -w 280 -h 112 "$tmp/dark.svg" -o "$tmp/logo-dark@2x.png"
convert-im6.q16 "$tmp/logo-dark@2x.png" -depth 8 -define png:color-type=6 -strip PNG32:logo-dark@2x.png

# The mark is the left 56 x 56 square of the drawing.
sed -e 's/width="140" height="56" viewBox="0 0 140 56"/width="56" height="56" viewBox="0 0 56 56"/' \
    -e '/<text /d' norvalent.svg > norvalent-mark.svg
rsvg-convert -w 512 -h 512 norvalent-mark.svg -o "$tmp/mark.png"
convert-im6.q16 "$tmp/mark.png" -depth 8 -define icon:auto-resize=16,24,32,48,64,96,128,192,256 norvalent.ico

# Desktop icons for Linux: the usual hicolor sizes and the scalable mark.
for size in 16 24 32 48 64 128 256; do
    mkdir -p "linux/icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" norvalent-mark.svg -o "$tmp/icon.png"
    convert-im6.q16 "$tmp/icon.png" -depth 8 -strip "PNG32:linux/icons/${size}x${size}/com.norvalent.FileDecoder.png"
done
mkdir -p linux/icons/scalable
cp norvalent-mark.svg linux/icons/scalable/com.norvalent.FileDecoder.svg
