#!/usr/bin/env bash
# Makes the files in settings/ with the real `openssl enc`, as users make them: its own header and a
# random salt, in each of the settings that openssl enc writes by default or with its common
# options, in base64 armour, and with a higher iteration count. The password is "Quietude"; the
# plaintexts are ../good_ascii.xml, ../good_empty.txt and ../sample.tar.gz. Files are named after
# their settings: DERIVATION-DIGEST-CIPHER, where DERIVATION is pbkdf2 (-pbkdf2) or legacy (without it).
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p settings
out=settings

# encode OUTPUT DERIVATION DIGEST CIPHER INPUT [MORE OPTIONS...]
encode() {
    local output=$1 derivation=$2 digest=$3 cipher=$4 input=$5
    shift 5
    local kdf=()
    [ "$derivation" = pbkdf2 ] && kdf=(-pbkdf2)
    # Without -pbkdf2 openssl warns of the old derivation: that is what is made here.
    openssl enc "-$cipher" "${kdf[@]}" -md "$digest" -pass pass:Quietude -in "$input" -out "$output" "$@" \
        2> >(grep -v -e "deprecated key derivation" -e "Using -iter or -pbkdf2" >&2)
}
with_crlf() { sed 's/$/\r/' "$1" > "$2"; }
without_final_newline() { head -c -1 "$1" > "$2"; }

for derivation in pbkdf2 legacy; do
    for digest in sha1 sha256 sha512 md5; do
        # The derivations that openssl enc users commonly meet.
        case $derivation-$digest in pbkdf2-md5 | legacy-sha512) continue ;; esac
        for cipher in aes-256-cbc aes-192-cbc aes-128-cbc; do
            encode "$out/$derivation-$digest-$cipher.xml.enc" "$derivation" "$digest" "$cipher" good_ascii.xml
        done
    done
done
encode "$out/pbkdf2-sha1-iter100000-aes-256-cbc.xml.enc" pbkdf2 sha1 aes-256-cbc good_ascii.xml -iter 100000
encode "$out/pbkdf2-sha256-iter100000-aes-256-cbc.xml.enc" pbkdf2 sha256 aes-256-cbc good_ascii.xml -iter 100000
encode "$out/empty-pbkdf2-sha256-aes-256-cbc.txt.enc" pbkdf2 sha256 aes-256-cbc good_empty.txt
encode "$out/empty-legacy-md5-aes-128-cbc.txt.enc" legacy md5 aes-128-cbc good_empty.txt
encode "$out/pbkdf2-sha256-aes-256-cbc.tar.gz.enc" pbkdf2 sha256 aes-256-cbc sample.tar.gz

# Base64 armour: -a (lines of 64) and -a -A (one line), each with LF ends and a final newline,
# with CRLF ends, and without the final newline. openssl ends -a's lines with a newline, the last
# one too, and writes -a -A's one line without any.
encode "$out/armour-lines-lf.xml.enc" pbkdf2 sha1 aes-256-cbc good_ascii.xml -a
without_final_newline "$out/armour-lines-lf.xml.enc" "$out/armour-lines-bare.xml.enc"
encode "$out/armour-oneline-bare.xml.enc" pbkdf2 sha1 aes-256-cbc good_ascii.xml -a -A
{ cat "$out/armour-oneline-bare.xml.enc"; echo; } > "$out/armour-oneline-lf.xml.enc"
for form in lines oneline; do
    with_crlf "$out/armour-$form-lf.xml.enc" "$out/armour-$form-crlf.xml.enc"
done
encode "$out/armour-pbkdf2-sha256-aes-256-cbc.xml.enc" pbkdf2 sha256 aes-256-cbc good_ascii.xml -a
encode "$out/armour-empty.txt.enc" pbkdf2 sha1 aes-256-cbc good_empty.txt -a
# Damaged armour: a character that base64 has not, in the middle of its second line.
sed '2s/^\(.\{20\}\)./\1*/' "$out/armour-lines-lf.xml.enc" > "$out/armour-damaged.xml.enc"
