#!/usr/bin/env bash
# Makes the files for the wrong passwords that pass the padding check, with the real `openssl enc`
# command: right-password files whose padding is a single byte (two archives and random bytes), one
# of random bytes with a two-byte padding, and wrong passwords found by trying ("wrong-1",
# "wrong-2", ...) that `openssl enc -d` accepts with a single padding byte, listed in
# lucky-wrong-passwords.txt as "FILE PASSWORD". Then a text of 15 bytes, the shortest plaintext with a
# single padding byte, where random bytes tell least from text: the first 60 wrong passwords that
# pass its padding check, in lucky-wrong-passwords-short.txt. Needs good_ascii.xml.enc
# (make-vectors.sh). The salt is fixed, as in make-vectors.sh, so that the files are reproducible.
set -euo pipefail
cd "$(dirname "$0")"

SALT=0102030405060708
PASSWORD=Quietude
LUCKY_PER_FILE=2
encode() { # encode PLAINTEXT OUTPUT
    { printf 'Salted__\x01\x02\x03\x04\x05\x06\x07\x08'
      openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -S "$SALT" -pass "pass:$PASSWORD" -in "$1"
    } > "$2"
}
# The same pseudo-random bytes every time: AES-128-CTR's key stream for an all-zero key.
random_bytes() { # random_bytes COUNT
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00000000000000000000000000000000 \
        -iv 00000000000000000000000000000000
}
pads_one_byte() { (( $(stat -c %s "$1") % 16 == 15 )); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sample"
cp good_ascii.xml good_utf8.xml "$work/sample/"
random_bytes 5000 > "$work/sample/noise.bin"
touch -d '2026-01-01 00:00:00 UTC' "$work/sample"/* "$work/sample"

# Archives whose length leaves a single padding byte: a note in the tar grows until the gzip output
# has such a length; the zip's comment does the same for it.
note=""
while :; do
    printf '%s\n' "$note" > "$work/sample/note.txt"
    touch -d '2026-01-01 00:00:00 UTC' "$work/sample/note.txt"
    tar -C "$work" --sort=name --mtime='2026-01-01 00:00:00 UTC' --owner=0 --group=0 --numeric-owner \
        -cf - sample | gzip -9 -n > sample.tar.gz
    pads_one_byte sample.tar.gz && break
    note+="x"
done
rm -f sample.zip
touch -d '2026-01-01 00:00:00 UTC' "$work/sample"
(cd "$work" && TZ=UTC zip -X -q -r "$OLDPWD/sample.zip" sample)
comment=""
until pads_one_byte sample.zip; do
    comment+="x"
    printf '%s' "$comment" | zip -q -z sample.zip
done
random_bytes 4095 > random_pad1.bin
random_bytes 4094 > random_pad2.bin
printf 'Meet me at ten\n' > short_note.txt
for plaintext in sample.tar.gz sample.zip random_pad1.bin random_pad2.bin short_note.txt; do
    encode "$plaintext" "$plaintext.enc"
done

lucky() { # lucky FILE [COUNT]: the first COUNT (LUCKY_PER_FILE) wrong passwords that decode FILE with
    # a 1-byte padding
    local expected=$(( $(stat -c %s "$1") - 16 - 1 )) found=0 i=0
    while (( found < ${2:-$LUCKY_PER_FILE} )); do
        i=$((i + 1))
        if openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass "pass:wrong-$i" -in "$1" \
               -out "$work/decoded" 2> /dev/null && (( $(stat -c %s "$work/decoded") == expected )); then
            echo "$1 wrong-$i"
            found=$((found + 1))
        fi
    done
}
{ lucky good_ascii.xml.enc; lucky sample.tar.gz.enc; } > lucky-wrong-passwords.txt
lucky short_note.txt.enc 60 > lucky-wrong-passwords-short.txt
