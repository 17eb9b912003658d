#!/usr/bin/env bash
# How often the decode command catches a wrong password that passes the padding check, and how often
# it asks about a right one (with a single padding byte: the only case that is judged), measured with
# build/<preset>/bench/wrong_password_rates:
#   - wrong passwords found by trying on two files written by `openssl enc` (each try derives a key:
#     about 8 ms), and many more lucky random keys (no derivation);
#   - how often a wrong password fits one of the 17 other common settings (random keys, no
#     derivation; TRIES=N, default 10^7, of 17 keys each) at 15, 63 and 4,095 bytes, and how often a
#     right password's files fit: the sample files below whole and cut to 15 and 63 bytes, and
#     compressed;
#   - right passwords on random bytes, on the machine's own files (text, programs, libraries), and on
#     those files compressed with gzip, xz, bzip2, zstd and zip: whole, and without their first 64
#     bytes (as if their format had no known signature); and encrypted by `gpg -c` in each of its S2K
#     modes (0, 1, 3), and with AEAD where the gpg there writes it (--force-ocb, gpg 2.4).
# Usage: bench/wrong-password-rates.sh [BUILD_DIR] (default build/release); LUCKY=N (default 20)
# wrong passwords per file, FILES=N (default 200) sample files, TRIES=N wrong passwords on the other
# settings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release}/bench/wrong_password_rates
lucky=${LUCKY:-20}
tries=${TRIES:-10000000}
count=${FILES:-200}
[ -x "$tool" ] || { echo "build the wrong_password_rates target first ($tool)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Varied files of at least 1 KiB: documentation text, programs, libraries, data.
mapfile -t sources < <(find /usr/share/doc /usr/share/common-licenses /usr/bin /usr/lib/x86_64-linux-gnu \
                            /usr/share/perl5 /usr/include -maxdepth 3 -type f -size +1k ! -name '*.gz' \
                            2> /dev/null | sort | awk -v n="$count" 'NR % 7 == 0 && c++ < n')
mkdir "$work/plain" "$work/packed"
for i in "${!sources[@]}"; do
    cp "${sources[$i]}" "$work/plain/$i"
    gzip -c "$work/plain/$i" > "$work/packed/$i.gz"
    xz -c "$work/plain/$i" > "$work/packed/$i.xz"
    bzip2 -c "$work/plain/$i" > "$work/packed/$i.bz2"
    zstd -q -c "$work/plain/$i" > "$work/packed/$i.zst"
    (cd "$work/plain" && zip -q "$work/packed/$i.zip" "$i")
done
echo "${#sources[@]} sample files, compressed five ways"

"$tool" files 0 "$work"/plain/*
for kind in gz xz bz2 zst zip; do
    echo "== $kind"
    "$tool" files 0 "$work"/packed/*."$kind" | grep -v '^  asked'
    "$tool" files 64 "$work"/packed/*."$kind" | grep -v '^  asked'
done
# gpg -c in each S2K mode, and AEAD (OpenPGP's version 5 packets) where this gpg has it.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME" "$work/gpg"
gpg_modes=("--s2k-mode 0" "--s2k-mode 1" "--s2k-mode 3")
if gpg --dump-options 2> /dev/null | grep -q -- '--force-ocb'; then
    gpg_modes+=("--force-ocb --s2k-mode 0" "--force-ocb --s2k-mode 1" "--force-ocb --s2k-mode 3")
fi
for mode in "${gpg_modes[@]}"; do
    tag=${mode//[^a-z0-9]/}
    read -r -a options <<< "$mode"
    for i in "${!sources[@]}"; do
        gpg --batch --quiet --pinentry-mode loopback --passphrase "pass $i" -c "${options[@]}" \
            -o "$work/gpg/$i.$tag.gpg" "$work/plain/$i" 2> /dev/null
    done
    echo "== gpg -c $mode"
    "$tool" files 0 "$work"/gpg/*."$tag".gpg
done
echo "== other settings: wrong passwords that fit, and right passwords' files"
"$tool" fits "$tries" 15 63 4095
"$tool" fitting 0 "$work"/plain/*
for cut in 15 63; do
    "$tool" fitting "$cut" "$work"/plain/* | grep -v '^  does not fit'
done
for kind in gz xz bz2 zst zip; do
    "$tool" fitting 0 "$work"/packed/*."$kind" | sed "s/files whole/$kind files/"
done
"$tool" random 100000 15 31 63 111 255 4095
"$tool" keys 20000 15 111 4095
"$tool" lucky "$lucky" "$root/tests/data/good_ascii.xml.enc" "$root/tests/data/sample.tar.gz.enc"
