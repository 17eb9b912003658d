#!/usr/bin/env bash
# Signs a SHA256SUMS file with OpenPGP where a key is given: SHA256SUMS.asc beside it, a detached,
# armoured signature (`gpg --verify SHA256SUMS.asc SHA256SUMS` checks it). The key is
# NFD_OPENPGP_KEY (its fingerprint or another name gpg knows it by, in gpg's keyring: GNUPGHOME or
# ~/.gnupg); a passphrase, where the key has one and no agent gives it, is the first line of the file
# NFD_OPENPGP_PASSPHRASE_FILE. Without a key it removes an old SHA256SUMS.asc and says so in one line.
# scripts/package.sh and scripts/windows.sh run it.
# Usage: scripts/openpgp-sign.sh SHA256SUMS
set -euo pipefail
sums=${1:?usage: scripts/openpgp-sign.sh SHA256SUMS}
signature=$sums.asc
rm -f "$signature"
if [ -z "${NFD_OPENPGP_KEY:-}" ]; then
    echo "No OpenPGP key (NFD_OPENPGP_KEY): $sums is not signed."
    exit 0
fi
command -v gpg >/dev/null || { echo "gpg is missing: run bash scripts/install-deps.sh package" >&2; exit 1; }
passphrase=()
if [ -n "${NFD_OPENPGP_PASSPHRASE_FILE:-}" ]; then
    passphrase=(--pinentry-mode loopback --passphrase-file "$NFD_OPENPGP_PASSPHRASE_FILE")
fi
gpg --batch --yes --quiet --local-user "$NFD_OPENPGP_KEY" "${passphrase[@]}" --digest-algo SHA256 \
    --armor --detach-sign --output "$signature" "$sums"
echo "Signed $sums with the OpenPGP key $NFD_OPENPGP_KEY: $signature"
