#!/usr/bin/env bash
# norvalent-decode beside `openssl enc -d` on the same files, in one run: wall time and peak memory
# (/usr/bin/time -v) for a 256 MiB text and, where the disk has room, a 5 GiB file made in no time:
# a real file's header and last two blocks with zeros between (a sparse file; its plaintext is
# noise, but both programs decode it the same way). Then the time a refusal takes: a wrong password
# on a small file, the mean of many runs. Targets: time <= 1.0x openssl's, peak memory <= 32 MiB
# whatever the size. With BEFORE_BUILD_DIR, another build's norvalent-decode (an earlier commit's)
# is measured in the same rounds, beside this one.
# Usage: bench/cli-bench.sh [BUILD_DIR [BEFORE_BUILD_DIR]]    (NFD_BENCH_BIG_GIB=0 leaves the big file
# out; NFD_BENCH_ROUNDS=N decodes the 256 MiB file N times, 3 by default)
set -euo pipefail
build=${1:-build/release}
before_build=${2:-}
big_gib=${NFD_BENCH_BIG_GIB:-5}
rounds=${NFD_BENCH_ROUNDS:-3}
program="$build/apps/filedecoder/cli/norvalent-decode"
before_program=${before_build:+$before_build/apps/filedecoder/cli/norvalent-decode}
for built in "$program" ${before_program:+"$before_program"}; do
    [ -x "$built" ] || { echo "build first: cmake --build ${built%/apps/*} --target norvalent-decode" >&2; exit 1; }
done
bash "$(dirname "$0")/../scripts/install-deps.sh" bench  # /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/var/tmp}/cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NFD_BENCH_PASSWORD=bench

measure() { # measure LABEL COMMAND... -> "seconds peak_kib"
    /usr/bin/time -v -o "$work/time.$1" "${@:2}"
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
                /Maximum resident set size/ { kib = $2 }
                END { printf "%.3f %d\n", s, kib }' "$work/time.$1"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare LABEL ENCODED ROUNDS: decodes the file with both programs in turn, ROUNDS times, checks
# that they agree and prints the medians. norvalent-decode flushes its output to the disk before it
# renames it into place; openssl leaves that to the system, so it is also timed followed by a sync
# of its output (the like-for-like figure on a busy disk).
compare() {
    local label=$1 encoded=$2 rounds=$3
    : > "$work/ours.s"; : > "$work/ours.kib"; : > "$work/openssl.s"; : > "$work/openssl.kib"; : > "$work/synced.s"
    : > "$work/before.s"; : > "$work/before.kib"
    for _ in $(seq "$rounds"); do
        rm -f "$work/ours.out" "$work/openssl.out"; sync
        measure ours env LC_ALL=C.UTF-8 "$program" --password-env NFD_BENCH_PASSWORD -o "$work/ours.out" "$encoded" |
            { read -r s kib; echo "$s" >> "$work/ours.s"; echo "$kib" >> "$work/ours.kib"; }
        sync
        if [ -n "$before_program" ]; then
            rm -f "$work/before.out"; sync
            measure before env LC_ALL=C.UTF-8 "$before_program" --password-env NFD_BENCH_PASSWORD \
                -o "$work/before.out" "$encoded" |
                { read -r s kib; echo "$s" >> "$work/before.s"; echo "$kib" >> "$work/before.kib"; }
            cmp -s "$work/ours.out" "$work/before.out" || { echo "$label: the builds' outputs differ" >&2; exit 1; }
            rm -f "$work/before.out"; sync
        fi
        measure openssl openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 \
            -pass env:NFD_BENCH_PASSWORD -in "$encoded" -out "$work/openssl.out" |
            { read -r s kib; echo "$s" >> "$work/openssl.s"; echo "$kib" >> "$work/openssl.kib"; }
        cmp -s "$work/ours.out" "$work/openssl.out" || { echo "$label: the outputs differ" >&2; exit 1; }
        rm -f "$work/openssl.out"; sync
        # One timed process: openssl, then the flush of what it wrote ($1 and $2 are the inner shell's).
        # shellcheck disable=SC2016
        measure synced sh -c 'openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 \
            -pass env:NFD_BENCH_PASSWORD -in "$1" -out "$2" && sync "$2"' sh "$encoded" "$work/openssl.out" |
            { read -r s _; echo "$s" >> "$work/synced.s"; }
    done
    rm -f "$work/ours.out" "$work/openssl.out"
    awk -v l="$label" -v n="$rounds" -v os="$(median < "$work/ours.s")" -v ok="$(sort -n "$work/ours.kib" | tail -n 1)" \
        -v ss="$(median < "$work/openssl.s")" -v sk="$(sort -n "$work/openssl.kib" | tail -n 1)" \
        -v ys="$(median < "$work/synced.s")" -v bs="$(median < "$work/before.s")" \
        -v bk="$(sort -n "$work/before.kib" | tail -n 1)" 'BEGIN {
        printf "%s (median of %d)\n", l, n
        printf "  norvalent-decode       %8.3f s  peak %6.1f MiB\n", os, ok / 1024
        if (bs != "")
            printf "  the same, before       %8.3f s  peak %6.1f MiB  (now %.2fx before)\n", bs, bk / 1024, os / bs
        printf "  openssl enc -d         %8.3f s  peak %6.1f MiB\n", ss, sk / 1024
        printf "  openssl enc -d + sync  %8.3f s\n", ys
        printf "  time: %.2fx openssl, %.2fx openssl + sync; memory %s\n", os / ss, os / ys,
               ok <= 32 * 1024 ? "within 32 MiB" : "OVER 32 MiB"
    }'
}

# Text-like content: base64 of random bytes, valid UTF-8 in lines.
head -c $((192 * 1024 * 1024)) /dev/urandom | base64 -w 76 > "$work/plain.txt"
truncate -s 256M "$work/plain.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass env:NFD_BENCH_PASSWORD \
    -in "$work/plain.txt" -out "$work/256m.enc"
rm "$work/plain.txt"
compare "256 MiB" "$work/256m.enc" "$rounds"

big=$((big_gib * 1024 * 1024 * 1024))
free_bytes=$(( $(df --output=avail -k "$work" | tail -n 1) * 1024 ))
if [ "$big_gib" -gt 0 ] && [ "$free_bytes" -gt $((2 * big + 1024 * 1024 * 1024)) ]; then
    # Header, zeros, then the real last two blocks: the padding checks out, whatever lies between.
    head -c 16 "$work/256m.enc" > "$work/big.enc"
    truncate -s $((16 + big - 32)) "$work/big.enc"
    tail -c 32 "$work/256m.enc" >> "$work/big.enc"
    compare "$big_gib GiB" "$work/big.enc" 1
else
    echo "big file: left out (NFD_BENCH_BIG_GIB=0, or less than twice its size free on $(df --output=target "$work" | tail -n 1))"
fi

# A refusal: a wrong password that the padding check turns down (as 255 wrong passwords in 256 are),
# on a 4 KiB text. The builds take turns, ten runs at a time.
printf 'A line of the small text that a refusal is timed on.\n%.0s' $(seq 76) > "$work/small.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass env:NFD_BENCH_PASSWORD \
    -in "$work/small.txt" -out "$work/small.enc"
export NFD_BENCH_WRONG=wrong
while openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass env:NFD_BENCH_WRONG \
    -in "$work/small.enc" -out /dev/null 2> /dev/null; do
    NFD_BENCH_WRONG="$NFD_BENCH_WRONG-"
done
refusals() { # refusals PROGRAM RUNS: the runs' total wall time, in microseconds
    local start end
    start=$(date +%s%N)
    for _ in $(seq "$2"); do
        if LC_ALL=C.UTF-8 "$1" --password-env NFD_BENCH_WRONG -o "$work/small.out" "$work/small.enc" 2> "$work/refused"; then
            echo "$1 decoded with a wrong password" >&2; exit 1
        fi
    done
    end=$(date +%s%N)
    grep -q "Wrong password" "$work/refused" || { echo "$1: $(cat "$work/refused")" >&2; exit 1; }
    echo $(((end - start) / 1000))
}
runs=0; ours_us=0; before_us=0
for _ in $(seq 10); do
    took=$(refusals "$program" 10); ours_us=$((ours_us + took))
    if [ -n "$before_program" ]; then took=$(refusals "$before_program" 10); before_us=$((before_us + took)); fi
    runs=$((runs + 10))
done
awk -v n="$runs" -v o="$ours_us" -v b="${before_program:+$before_us}" 'BEGIN {
    printf "a refusal (wrong password, 4 KiB file; mean of %d runs)\n", n
    printf "  norvalent-decode       %8.1f ms\n", o / n / 1000
    if (b != "")
        printf "  the same, before       %8.1f ms  (now %+.1f ms)\n", b / n / 1000, (o - b) / n / 1000
}'
