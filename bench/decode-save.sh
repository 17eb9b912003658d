#!/usr/bin/env bash
# In one run, beside `openssl enc -d` on the same files: the window's decode-and-save steps
# (decode_save: the check, then the save, each on a worker thread as the window runs them), their
# times and peak memory. Targets: the save of 256 MiB (Save pressed to saved, its flush included)
# <= 1.0x openssl enc -d plus the flush of its output; the save dialog (the check) <= 0.5 s for a
# 4 GiB file, refusals < 0.1 s; Cancel heard <= 0.2 s on a 6 GiB file; peak memory that does not grow
# with the file (<= 32 MiB more than the program at rest).
#   1. a SIZE_MIB text file (256 MiB by default), decoded by both;
#   2. 4 GiB files: a good one, one that is not encoded, one with a wrong password (sparse: only
#      their header and last blocks are on disk; the good one is a real file's header and last two
#      blocks with zeros between, which decodes like any other): the time to the save dialog or box;
#   3. a 6 GiB file of the same kind, its save cancelled after 2 s: how long Cancel takes to be
#      done, nothing left, and the peak memory; with BIG=1 decoded whole instead, byte for byte as
#      `openssl enc -d` decodes it (needs 18 GiB of disk).
# With BEFORE_BUILD_DIR, another build's decode_save (an earlier commit's) takes steps 1 and 2 in
# the same run, on the same files, beside this one.
# Usage: bench/decode-save.sh [BUILD_DIR] [SIZE_MIB] [BEFORE_BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
size_mib=${2:-256}
before_build=${3:-}
tool="$build/bench/decode_save"
before_tool=${before_build:+$before_build/bench/decode_save}
for built in "$tool" ${before_tool:+"$before_tool"}; do
    [ -x "$built" ] || { echo "build first: cmake --build ${built%/bench/*} --target decode_save" >&2; exit 1; }
done
bash "$(dirname "$0")/../scripts/install-deps.sh" bench  # /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/var/tmp}/decode-save.XXXXXX")
trap 'rm -rf "$work"' EXIT
decrypt=(openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass pass:bench)

measure() { # measure LABEL COMMAND... -> "seconds peak_kib"; the command may fail
    /usr/bin/time -v -o "$work/time.$1" "${@:2}" > "$work/out.$1" 2> "$work/stderr.$1" || true
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
                /Maximum resident set size/ { kib = $2 }
                END { printf "%.3f %d\n", s, kib }' "$work/time.$1"
}
step() { awk -v name="$2" '$1 == name { print $2 }' "$work/out.$1"; } # step LABEL check|save|cancel
ours=(env LC_ALL=C.UTF-8 "$tool")

# 1. Text-like content: base64 of random bytes, so that it is valid UTF-8.
head -c $((size_mib * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 76 > "$work/plain.txt"
truncate -s $((size_mib * 1024 * 1024)) "$work/plain.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass pass:bench -in "$work/plain.txt" -out "$work/file.enc"
sync
read -r _ ours_kib < <(measure ours "${ours[@]}" "$work/file.enc" bench "$work/ours.txt")
read -r ossl_s ossl_kib < <(measure openssl "${decrypt[@]}" -in "$work/file.enc" -out "$work/openssl.txt")
read -r flush_s _ < <(measure flush sync "$work/openssl.txt")
read -r _ rest_kib < <(measure rest "${ours[@]}" "$work/missing.enc" bench "$work/none.txt")
cmp -s "$work/ours.txt" "$work/plain.txt" || { echo "decoded output differs" >&2; exit 1; }
cmp -s "$work/openssl.txt" "$work/plain.txt" || { echo "openssl output differs" >&2; exit 1; }
ours_check=$(step ours check); ours_save=$(step ours save)
rm -f "$work/ours.txt" "$work/openssl.txt"
if [ -n "$before_tool" ]; then
    sync
    read -r _ before_kib < <(measure before env LC_ALL=C.UTF-8 "$before_tool" "$work/file.enc" bench "$work/before.txt")
    cmp -s "$work/before.txt" "$work/plain.txt" || { echo "the earlier build's output differs" >&2; exit 1; }
    rm -f "$work/before.txt"
fi
rm -f "$work/plain.txt"

# A sparse encoded file of SIZE bytes: HEADER, a hole, then the last 32 bytes of the real file.
sparse() { # sparse PATH SIZE HEADER
    head -c 16 "$3" > "$1"
    truncate -s $(($2 - 32)) "$1"
    tail -c 32 "$work/file.enc" >> "$1"
}
printf 'PK not an encoded file' > "$work/plain-header"
head -c 16 "$work/file.enc" > "$work/good-header"
sparse "$work/good4g.enc" $((4 << 30)) "$work/good-header"
sparse "$work/plain4g.enc" $((4 << 30)) "$work/plain-header"
measure good4 "${ours[@]}" "$work/good4g.enc" bench "$work/none.txt" 0.001 > /dev/null
measure plain4 "${ours[@]}" "$work/plain4g.enc" bench "$work/none.txt" > /dev/null
measure wrong4 "${ours[@]}" "$work/good4g.enc" wrong-password "$work/none.txt" > /dev/null
grep -qx "This file is not encoded." "$work/stderr.plain4" || { echo "expected: not encoded" >&2; exit 1; }
grep -qx "Wrong password." "$work/stderr.wrong4" || { echo "expected: wrong password" >&2; exit 1; }
if [ -n "$before_tool" ]; then
    before=(env LC_ALL=C.UTF-8 "$before_tool")
    measure beforegood4 "${before[@]}" "$work/good4g.enc" bench "$work/none.txt" 0.001 > /dev/null
    measure beforeplain4 "${before[@]}" "$work/plain4g.enc" bench "$work/none.txt" > /dev/null
    measure beforewrong4 "${before[@]}" "$work/good4g.enc" wrong-password "$work/none.txt" > /dev/null
fi

# 3. 6 GiB, cancelled.
sparse "$work/big.enc" $(((6 << 30) + 48)) "$work/good-header"
read -r _ big_kib < <(measure big "${ours[@]}" "$work/big.enc" bench "$work/big.txt" 2)
if [ -e "$work/big.txt" ] || [ -n "$(find "$work" -name '.nfd-*')" ]; then
    echo "the cancelled save left a file" >&2
    exit 1
fi

awk -v oc="$ours_check" -v os="$ours_save" -v ok="$ours_kib" -v rk="$rest_kib" -v ss="$ossl_s" -v sk="$ossl_kib" \
    -v fs="$flush_s" -v mib="$size_mib" -v g4="$(step good4 check)" -v p4="$(step plain4 check)" \
    -v w4="$(step wrong4 check)" -v bc="$(step big cancel)" -v bk="$big_kib" 'BEGIN {
    printf "decode and save, %d MiB\n", mib
    printf "  check (to the save dialog) : %7.3f s\n", oc
    printf "  save (its flush included)  : %7.3f s, peak %6.1f MiB (%.1f MiB at rest)\n", os, ok / 1024, rk / 1024
    printf "  openssl enc -d             : %7.3f s, peak %6.1f MiB\n", ss, sk / 1024
    printf "  flush of its file          : %7.3f s\n", fs
    printf "  save / (openssl + flush)   : %.2fx (target <= 1.0x)\n", os / (ss + fs)
    printf "a 4 GiB file, time to the answer (target: save dialog <= 0.5 s, refusals < 0.1 s)\n"
    printf "  save dialog                : %7.3f s\n", g4
    printf "  not encoded                : %7.3f s\n", p4
    printf "  wrong password             : %7.3f s\n", w4
    printf "a 6 GiB file, its save cancelled after 2 s (target <= 0.2 s)\n"
    printf "  cancel done after          : %7.3f s, nothing left, peak %6.1f MiB\n", bc, bk / 1024
}'
if [ -n "$before_tool" ]; then
    awk -v oc="$ours_check" -v os="$ours_save" -v bc="$(step before check)" -v bs="$(step before save)" \
        -v bk="$before_kib" -v mib="$size_mib" -v g4="$(step good4 check)" -v p4="$(step plain4 check)" \
        -v w4="$(step wrong4 check)" -v bg4="$(step beforegood4 check)" -v bp4="$(step beforeplain4 check)" \
        -v bw4="$(step beforewrong4 check)" 'BEGIN {
        printf "the same steps, before (%s)\n", "'"$before_build"'"
        printf "  %-27s: %7.3f s (now %+.3f s)\n", mib " MiB check", bc, oc - bc
        printf "  %-27s: %7.3f s, peak %6.1f MiB (now %.2fx before)\n", mib " MiB save", bs, bk / 1024, os / bs
        printf "  4 GiB save dialog          : %7.3f s (now %+.3f s)\n", bg4, g4 - bg4
        printf "  4 GiB not encoded          : %7.3f s (now %+.3f s)\n", bp4, p4 - bp4
        printf "  4 GiB wrong password       : %7.3f s (now %+.3f s)\n", bw4, w4 - bw4
    }'
fi

if [ "${BIG:-0}" = 1 ]; then
    read -r bigo_s bigo_kib < <(measure bigours "${ours[@]}" "$work/big.enc" bench "$work/big-ours.txt")
    read -r bigs_s bigs_kib < <(measure bigopenssl "${decrypt[@]}" -in "$work/big.enc" -out "$work/big-openssl.txt")
    cmp -s "$work/big-ours.txt" "$work/big-openssl.txt" || { echo "6 GiB outputs differ" >&2; exit 1; }
    awk -v os="$bigo_s" -v ok="$bigo_kib" -v ss="$bigs_s" -v sk="$bigs_kib" 'BEGIN {
        printf "decode and save, 6 GiB (byte for byte as openssl enc -d)\n"
        printf "  window steps               : %7.3f s, peak %6.1f MiB\n", os, ok / 1024
        printf "  openssl enc -d             : %7.3f s, peak %6.1f MiB\n", ss, sk / 1024
    }'
fi
