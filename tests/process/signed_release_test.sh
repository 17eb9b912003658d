#!/usr/bin/env bash
# A signed release, with a throwaway code-signing certificate and OpenPGP key made here (their
# private keys only in this test's temporary folder): scripts/windows.sh signs both programs, the
# MSI and SHA256SUMS, and the signed MSI installs under Wine (the windows_packages test); every
# signature verifies, and fails once a byte of its file is changed; the certificate's password is in
# no output and no file of the build; scripts/reproducible.sh finds the signed packages, their
# signatures removed, the same as an unsigned rebuild; scripts/package.sh signs the .deb's
# SHA256SUMS. It prints how long each step took. Afterwards build/windows is unsigned again.
# Run from the project's root (.ci/run runs it after scripts/windows.sh and scripts/package.sh).
# Usage: bash tests/process/signed_release_test.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source tests/lib.sh
preset=${NFD_PRESET:-release}
work=$(mktemp -d)
keys=$work/keys
export GNUPGHOME=$keys/gnupg
trap 'gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$work"' EXIT
timings=()
timed() { # timed WHAT COMMAND...: runs COMMAND, its time noted under WHAT
    local started=$SECONDS status=0
    "${@:2}" || status=$?
    timings+=("$1: $((SECONDS - started)) s")
    return "$status"
}

echo "== A throwaway certificate and key in $keys"
(
    umask 077
    mkdir -p "$GNUPGHOME"
    openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -nodes -subj "/CN=Norvalent File Decoder test signer" \
        -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
        -keyout "$keys/key.pem" -out "$keys/certificate.pem" 2>/dev/null
    head -c 18 /dev/urandom | base64 > "$keys/password"
    openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/certificate.pem" -out "$keys/certificate.p12" \
        -passout "file:$keys/password"
    head -c 18 /dev/urandom | base64 > "$keys/passphrase"
    gpg --batch --quiet --pinentry-mode loopback --passphrase-file "$keys/passphrase" \
        --quick-gen-key "Norvalent File Decoder test release <release@norvalent.invalid>" ed25519 sign 1d
) || { echo "FAILED: the throwaway certificate and key could not be made"; exit 1; }
fingerprint=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
signing=(NFD_AUTHENTICODE_PKCS12="$keys/certificate.p12" NFD_AUTHENTICODE_PASSWORD_FILE="$keys/password"
         NFD_OPENPGP_KEY="$fingerprint" NFD_OPENPGP_PASSPHRASE_FILE="$keys/passphrase")

packages=build/windows/packages
echo "== scripts/windows.sh with the certificate and the key (the packages test only)"
signed_windows_build() {
    env "${signing[@]}" NFD_WINDOWS_TESTS='^windows_packages$' bash scripts/windows.sh > "$work/windows.log" 2>&1 ||
        { tail -n 40 "$work/windows.log"; return 1; }
    grep -E '^ *[0-9]+/[0-9]+ Test' "$work/windows.log" | sed 's/^/  /'
}
check "it builds the signed packages, and the signed MSI installs, starts, upgrades and goes under Wine" \
    timed "scripts/windows.sh, signed, with the packages test" signed_windows_build
msi=$(ls "$packages"/norvalent-file-decoder-*-win64.msi)
zip=$(ls "$packages"/norvalent-file-decoder-*-win64.zip)
mkdir -p "$work/zip" "$work/msi"
unzip -q "$zip" -d "$work/zip"
msiextract -C "$work/msi" "$msi" >/dev/null

# verifies FILE: an Authenticode signature by the throwaway certificate, with SHA-256 digests.
verifies() {
    local report
    report=$(osslsigncode verify -CAfile "$keys/certificate.pem" -in "$1" 2>&1) ||
        { grep -i -E 'fail|error' <<<"$report" | head -n 5 | sed 's/^/  /'; return 1; }
    grep -q -E '^Message digest algorithm *: SHA256' <<<"$report" || { echo "  not a SHA-256 signature"; return 1; }
    grep -q 'Subject: /CN=Norvalent File Decoder test signer' <<<"$report" || { echo "  not the test certificate's"; return 1; }
}
gpg_verifies() { gpg --batch --quiet --verify "$1.asc" "$1" 2>/dev/null; }
echo "== The signatures"
started=$SECONDS
check "the MSI's Authenticode signature verifies" verifies "$msi"
for program in norvalent-file-decoder.exe norvalent-decode.exe; do
    check "$program in the zip is signed, and verifies" verifies "$work/zip/$(basename "$zip" .zip)/$program"
    check "$program in the MSI is signed, and verifies" verifies "$work/msi/Norvalent/File Decoder/$program"
done
check "SHA256SUMS.asc is a good OpenPGP signature of SHA256SUMS" gpg_verifies "$packages/SHA256SUMS"
check "SHA256SUMS matches the signed packages" bash -c "cd '$packages' && sha256sum --quiet -c SHA256SUMS"
timings+=("verifying the signatures: $((SECONDS - started)) s")

# with_a_byte_changed FILE OFFSET: a copy of FILE, the byte at OFFSET (default: its middle) inverted.
with_a_byte_changed() {
    local copy offset byte
    copy=$work/changed/$(basename "$1")
    mkdir -p "$work/changed"
    cp "$1" "$copy"
    offset=${2:-$(($(stat -c %s "$1") / 2))}
    byte=$(od -A n -t u1 -j "$offset" -N 1 "$1" | tr -d ' ')
    printf '%b' "\\$(printf '%03o' $((255 - byte)))" | dd of="$copy" bs=1 seek="$offset" conv=notrunc status=none
    echo "$copy"
}
fails_changed() { ! verifies "$(with_a_byte_changed "$1")" >/dev/null; }
gpg_fails_changed() {
    local copy
    copy=$(with_a_byte_changed "$1" 0)
    cp "$1.asc" "$copy.asc"
    ! gpg_verifies "$copy"
}
echo "== A byte changed"
check "a changed byte in the MSI fails its signature" fails_changed "$msi"
check "a changed byte in norvalent-file-decoder.exe fails its signature" \
    fails_changed "$work/zip/$(basename "$zip" .zip)/norvalent-file-decoder.exe"
check "a changed byte in SHA256SUMS fails SHA256SUMS.asc" gpg_fails_changed "$packages/SHA256SUMS"

echo "== Nothing secret kept"
password_nowhere() {
    local found
    found=$(grep -r -l -a -F -f "$keys/password" "$work/windows.log" build/windows 2>/dev/null)
    [ -z "$found" ] || { echo "  the password is in: $found"; return 1; }
}
check "the certificate's password is in no output of windows.sh and no file of the build" password_nowhere

echo "== The signed packages against an unsigned rebuild"
reproduces() {
    bash scripts/reproducible.sh windows > "$work/reproducible.log" 2>&1
    local status=$?
    sed 's/^/  /' "$work/reproducible.log" | grep -E 'identical|DIFFERS|not made again|took'
    [ "$status" -eq 0 ] || return 1
    # both programs in both packages, then the MSI, the zip, the bill of materials and SHA256SUMS
    [ "$(grep -c '^identical: .*, its signature removed' "$work/reproducible.log")" -eq 4 ] &&
        [ "$(grep -c "^identical: .*, the release's signatures put on the rebuild" "$work/reproducible.log")" -eq 4 ] ||
        { echo "  not every program and package was compared"; return 1; }
}
check "scripts/reproducible.sh: each program, its signature removed, and each package, with the release's signatures, identical" \
    timed "scripts/reproducible.sh windows, signed" reproduces

echo "== The .deb's SHA256SUMS signed by scripts/package.sh"
signed_deb_checksums() {
    env "${signing[@]}" bash scripts/package.sh > "$work/package.log" 2>&1 || { tail -n 20 "$work/package.log"; return 1; }
    gpg_verifies "build/$preset/SHA256SUMS"
}
check "scripts/package.sh writes SHA256SUMS.asc, a good signature of SHA256SUMS" \
    timed "scripts/package.sh, signed" signed_deb_checksums
check "a changed byte in the .deb's SHA256SUMS fails SHA256SUMS.asc" gpg_fails_changed "build/$preset/SHA256SUMS"

# Unsigned again, as scripts/windows.sh configures it without a certificate: the build folder no
# longer names this test's, which goes with its folder.
rm -f "build/$preset/SHA256SUMS.asc"
unsigned_again() {
    cmake --preset windows -DNFD_AUTHENTICODE_PKCS12= -DNFD_AUTHENTICODE_PASSWORD_FILE= \
        -DNFD_AUTHENTICODE_TIMESTAMP_URL= -DNFD_AUTHENTICODE_SIGNATURES= > "$work/unsigned.log" 2>&1 &&
        cmake --build --preset windows >> "$work/unsigned.log" 2>&1 &&
        bash scripts/openpgp-sign.sh "$packages/SHA256SUMS" >> "$work/unsigned.log" ||
        { tail -n 20 "$work/unsigned.log"; return 1; }
    ! osslsigncode extract-signature -in "$msi" -out "$work/unsigned.sig" >/dev/null 2>&1 ||
        { echo "  the MSI is still signed"; return 1; }
    [ ! -e "$packages/SHA256SUMS.asc" ] || { echo "  SHA256SUMS.asc is still there"; return 1; }
}
check "without the certificate and the key the packages are unsigned again, with no SHA256SUMS.asc" \
    timed "the packages built unsigned again" unsigned_again

echo "Times:"
printf '  %s\n' "${timings[@]}"
report_checks
