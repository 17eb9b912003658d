#!/usr/bin/env bash
# Decodes and saves a large file (256 MiB by default) through the window's steps and through
# `openssl enc -d`, in one run, and prints both times, their ratio and both peak memories.
# Usage: bench/decode-save.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=${1:-build/release}
size_mib=${2:-256}
tool="$build/bench/decode_save"
[ -x "$tool" ] || { echo "build first: cmake --build --preset release" >&2; exit 1; }
bash "$(dirname "$0")/../scripts/install-deps.sh" bench  # /usr/bin/time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Text-like content: base64 of random bytes, so that it is valid UTF-8.
head -c $((size_mib * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/plain.txt"
truncate -s $((size_mib * 1024 * 1024)) "$work/plain.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:bench -in "$work/plain.txt" -out "$work/file.enc"

measure() { # measure LABEL COMMAND... -> "seconds peak_kib"
    /usr/bin/time -v -o "$work/time.$1" "${@:2}"
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
                /Maximum resident set size/ { kib = $2 }
                END { printf "%.3f %d\n", s, kib }' "$work/time.$1"
}

sync
read -r ours_s ours_kib < <(measure ours env LC_ALL=C.UTF-8 "$tool" "$work/file.enc" bench "$work/ours.txt")
read -r ossl_s ossl_kib < <(measure openssl openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass pass:bench -in "$work/file.enc" -out "$work/openssl.txt")
cmp -s "$work/ours.txt" "$work/plain.txt" || { echo "decoded output differs" >&2; exit 1; }
cmp -s "$work/openssl.txt" "$work/plain.txt" || { echo "openssl output differs" >&2; exit 1; }

file_kib=$(( $(stat -c %s "$work/file.enc") / 1024 ))
awk -v os="$ours_s" -v ok="$ours_kib" -v ss="$ossl_s" -v sk="$ossl_kib" -v fk="$file_kib" -v mib="$size_mib" 'BEGIN {
    printf "decode and save, %d MiB\n", mib
    printf "  window steps : %7.3f s, peak %8.1f MiB (%.2fx the file)\n", os, ok / 1024, ok / fk
    printf "  openssl enc  : %7.3f s, peak %8.1f MiB\n", ss, sk / 1024
    printf "  time ratio   : %.2fx openssl enc -d\n", os / ss
}'
