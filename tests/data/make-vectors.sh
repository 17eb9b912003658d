#!/usr/bin/env bash
# Regenerates the committed known-answer files with the real `openssl enc` command. The salt is fixed
# so that the files are reproducible; with a fixed salt `openssl enc` leaves out the header, so the
# "Salted__" magic and the salt are written here in front of its output.
set -euo pipefail
cd "$(dirname "$0")"

SALT=0102030405060708
encode() { # encode PLAINTEXT PASSWORD OUTPUT
    { printf 'Salted__\x01\x02\x03\x04\x05\x06\x07\x08'
      openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -S "$SALT" -pass "pass:$2" -in "$1"
    } > "$3"
}

printf '<?xml version="1.0" encoding="UTF-8"?>\n<note>\n  <to>Ada</to>\n  <body>Meet at noon.</body>\n</note>\n' > good_ascii.xml
printf '<?xml version="1.0"?>\n<p>Caf\xc3\xa9, na\xc3\xafve, \xe2\x82\xac 5, \xe6\x97\xa5\xe6\x9c\xac</p>\n' > good_utf8.xml
printf 'zero\0bytes\0\0inside\0' > good_zeros.bin
: > good_empty.txt

encode good_ascii.xml Quietude good_ascii.xml.enc
encode good_utf8.xml 'pässwörd' good_utf8.xml.enc
encode good_zeros.bin 'zero-bytes' good_zeros.bin.enc
encode good_empty.txt Quietude good_empty.txt.enc
encode good_ascii.xml '' good_emptypass.xml.enc
# Encoded with another password: decoding with "Quietude" must fail.
encode good_ascii.xml 'not-the-password' wrongpass_ascii.xml.enc

# Damaged files, all failing.
printf 'Just a plain text file.\n' > fail_plain.txt
printf 'Salted__\x01\x02\x03\x04' > fail_shortsalt.enc
head -c 16 good_ascii.xml.enc > fail_headeronly.enc
head -c 47 good_ascii.xml.enc > fail_truncated.xml.enc
{ cat good_ascii.xml.enc; printf 'x'; } > fail_extrabyte.xml.enc
: > fail_empty.xml.enc
# Windows-1252 text: not UTF-8, so saved unchanged in a UTF-8 locale and transcoded on Windows.
printf 'caf\xe9 \x80 na\xefve\r\n' > good_cp1252.txt
encode good_cp1252.txt Quietude good_cp1252.txt.enc
