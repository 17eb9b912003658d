#!/usr/bin/env bash
# In one run, beside `openssl enc -d` on the same files: the decode-and-save path as the window runs
# it (decode_save: the same steps on a worker thread), time and peak memory.
#   1. a SIZE_MIB file (256 MiB by default): time and peak memory of both; openssl's output is then
#      flushed to disk as ours is (`sync FILE`), and that flush is reported on its own;
#   2. 4 GiB files whose header is not an encoded file's, or whose password is wrong: time to the
#      answer (the files are sparse: only their header and last blocks are on disk);
#   3. with BIG=1, a 5 GiB file (the header and last two blocks of a real file, zeros between):
#      decoded byte for byte like `openssl enc -d`, time and peak memory (needs 15 GiB of disk).
# Usage: bench/decode-save.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=${1:-build/release}
size_mib=${2:-256}
tool="$build/bench/decode_save"
[ -x "$tool" ] || { echo "build first: cmake --build --preset release" >&2; exit 1; }
bash "$(dirname "$0")/../scripts/install-deps.sh" bench  # /usr/bin/time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
decrypt=(openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass pass:bench)

measure() { # measure LABEL COMMAND... -> "seconds peak_kib"; the command may fail
    /usr/bin/time -v -o "$work/time.$1" "${@:2}" 2> "$work/stderr.$1" || true
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
                /Maximum resident set size/ { kib = $2 }
                END { printf "%.3f %d\n", s, kib }' "$work/time.$1"
}
ours=(env LC_ALL=C.UTF-8 "$tool")

# 1. Text-like content: base64 of random bytes, so that it is valid UTF-8.
head -c $((size_mib * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/plain.txt"
truncate -s $((size_mib * 1024 * 1024)) "$work/plain.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:bench -in "$work/plain.txt" -out "$work/file.enc"
sync
read -r ours_s ours_kib < <(measure ours "${ours[@]}" "$work/file.enc" bench "$work/ours.txt")
read -r ossl_s ossl_kib < <(measure openssl "${decrypt[@]}" -in "$work/file.enc" -out "$work/openssl.txt")
read -r flush_s _ < <(measure flush sync "$work/openssl.txt")
cmp -s "$work/ours.txt" "$work/plain.txt" || { echo "decoded output differs" >&2; exit 1; }
cmp -s "$work/openssl.txt" "$work/plain.txt" || { echo "openssl output differs" >&2; exit 1; }
file_kib=$(( $(stat -c %s "$work/file.enc") / 1024 ))
rm -f "$work/ours.txt" "$work/openssl.txt" "$work/plain.txt"

# A sparse encoded file of SIZE bytes: HEADER, a hole, then the last 32 bytes of the real file.
sparse() { # sparse PATH SIZE HEADER
    printf '%s' "$3" > "$1"
    truncate -s "$2" "$1"
    tail -c 32 "$work/file.enc" | dd of="$1" bs=1 seek=$(($2 - 32)) conv=notrunc status=none
}
four_gib=$((4 << 30))
sparse "$work/plain4g.enc" $four_gib "PK not an encoded file"
sparse "$work/wrong4g.enc" $four_gib "$(head -c 16 "$work/file.enc" | tr -d '\0')"
read -r plain4_s _ < <(measure plain4 "${ours[@]}" "$work/plain4g.enc" bench "$work/none.txt")
read -r wrong4_s _ < <(measure wrong4 "${ours[@]}" "$work/wrong4g.enc" wrong-password "$work/none.txt")
grep -qx "This file is not encoded." "$work/stderr.plain4" || { echo "expected: not encoded" >&2; exit 1; }
grep -qx "Wrong password." "$work/stderr.wrong4" || { echo "expected: wrong password" >&2; exit 1; }

awk -v os="$ours_s" -v ok="$ours_kib" -v ss="$ossl_s" -v sk="$ossl_kib" -v fs="$flush_s" -v fk="$file_kib" \
    -v mib="$size_mib" -v p4="$plain4_s" -v w4="$wrong4_s" 'BEGIN {
    printf "decode and save, %d MiB\n", mib
    printf "  window steps      : %7.3f s (its flush included), peak %8.1f MiB (%.2fx the file)\n", os, ok / 1024, ok / fk
    printf "  openssl enc -d    : %7.3f s, peak %8.1f MiB\n", ss, sk / 1024
    printf "  flush of its file : %7.3f s\n", fs
    printf "  time ratio        : %.2fx openssl enc -d, %.2fx openssl enc -d and the flush\n", os / ss, os / (ss + fs)
    printf "answers for a 4 GiB file\n"
    printf "  not encoded       : %7.3f s\n", p4
    printf "  wrong password    : %7.3f s\n", w4
}'

# 3. Above 4 GiB.
if [ "${BIG:-0}" = 1 ]; then
    big=$(((5 << 30) + 48))
    head -c 16 "$work/file.enc" > "$work/big.enc"
    truncate -s $((big - 32)) "$work/big.enc"
    tail -c 32 "$work/file.enc" >> "$work/big.enc"
    read -r bigo_s bigo_kib < <(measure bigours "${ours[@]}" "$work/big.enc" bench "$work/big-ours.txt")
    read -r bigs_s bigs_kib < <(measure bigopenssl "${decrypt[@]}" -in "$work/big.enc" -out "$work/big-openssl.txt")
    cmp -s "$work/big-ours.txt" "$work/big-openssl.txt" || { echo "5 GiB outputs differ" >&2; exit 1; }
    awk -v os="$bigo_s" -v ok="$bigo_kib" -v ss="$bigs_s" -v sk="$bigs_kib" 'BEGIN {
        printf "decode and save, 5 GiB (byte for byte as openssl enc -d)\n"
        printf "  window steps      : %7.3f s, peak %8.1f MiB\n", os, ok / 1024
        printf "  openssl enc -d    : %7.3f s, peak %8.1f MiB\n", ss, sk / 1024
    }'
fi
