#!/usr/bin/env bash
# Gives FILE, a program or an installer, its Authenticode signature in place, with SHA-256 digests
# (osslsigncode; cmake/WindowsPackages.cmake runs it with these settings in its environment):
# - NFD_AUTHENTICODE_PKCS12: the certificate and its key, a PKCS#12 file, whose password is the
#   first line of NFD_AUTHENTICODE_PASSWORD_FILE (read from there by osslsigncode, never a command
#   line's); NFD_AUTHENTICODE_TIMESTAMP_URL, where set, the RFC 3161 server that time-stamps it;
# - or NFD_AUTHENTICODE_SIGNATURES: a folder with a release's signature of FILE's name (NAME.sig, as
#   `osslsigncode extract-signature` writes it), put on FILE instead of a new one. scripts/reproducible.sh
#   rebuilds a signed release so and compares it byte for byte.
# NFD_OSSLSIGNCODE names the program.
# Usage: authenticode.sh FILE
set -euo pipefail
file=$1
signed=$file.signed
rm -f "$signed"
if [ -n "${NFD_AUTHENTICODE_SIGNATURES:-}" ]; then
    signature=$NFD_AUTHENTICODE_SIGNATURES/$(basename "$file").sig
    [ -f "$signature" ] || { echo "authenticode.sh: no signature $signature" >&2; exit 1; }
    # attach-signature checks the certificate's chain too, and ends with 1 where it cannot (a test or
    # a private certificate authority) after writing the signed file all the same. Whether the
    # signature fits the rebuilt file is what the byte-for-byte comparison afterwards shows.
    "$NFD_OSSLSIGNCODE" attach-signature -sigin "$signature" -in "$file" -out "$signed" >/dev/null 2>&1 || true
    [ -s "$signed" ] || { echo "authenticode.sh: the signature $signature cannot be put on $file" >&2; exit 1; }
else
    timestamp=()
    [ -z "${NFD_AUTHENTICODE_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$NFD_AUTHENTICODE_TIMESTAMP_URL")
    "$NFD_OSSLSIGNCODE" sign -pkcs12 "$NFD_AUTHENTICODE_PKCS12" -readpass "$NFD_AUTHENTICODE_PASSWORD_FILE" \
        -h sha256 -n "Norvalent File Decoder" "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null ||
        { rm -f "$signed"; echo "authenticode.sh: signing $file failed" >&2; exit 1; }
fi
mv "$signed" "$file"
