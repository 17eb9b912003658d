#!/usr/bin/env bash
# norvalent-decode saving text read in a legacy narrow encoding (ISO-8859-1) or in UTF-8, beside the
# usual tools on the same files, in one run. Each pair is timed in alternating order (ROUNDS pairs,
# 5 by default; min, median and max, and the ratio of the medians); peak memory from /usr/bin/time -v.
#   1. a many-line ISO-8859-1 text (TEXT_MIB, 256 MiB) under de_DE.ISO-8859-1, beside
#      `openssl enc -d | iconv -f ISO-8859-1 -t UTF-8 > out && sync out` (one process timed; the
#      outputs compared once). Target <= 0.7x;
#   2. a UTF-8 text of the same size under C.UTF-8, beside `openssl enc -d > out && sync out`.
#      Target <= 0.8x;
#   3. a one-line ISO-8859-1 text, no line feed at all (LINE_MIB, 100 MiB): peak memory. Target
#      <= 32 MiB;
#   4. a one-line ISO-8859-1 text (WINDOW_MIB, 200 MiB) through the window's own steps (decode_save):
#      peak memory less that of the same steps on a tiny file. Target <= 64 MiB more;
#   5. the file of 3 under `ulimit -v LIMIT_KIB` (300000): the text converted as iconv converts it,
#      or a failure with no output file; anything else (say, the plaintext saved unchanged with
#      status 0) misses the target;
#   6. FILES files of 4 KiB (300) decoded by one `norvalent-decode --jobs $(nproc)`, beside a shell
#      loop of `openssl enc -d` writing each, then a sync of what it wrote (norvalent-decode flushes
#      each file before it renames it into place). Target <= 0.45x. Left out, with a note, where the
#      program has no --jobs;
#   7. an XML document of the size of 1 that declares ISO-8859-1, under C.UTF-8 (where only its
#      declaration says how to read it), beside `openssl enc -d | iconv -f ISO-8859-1 -t UTF-8`, +
#      sync (the outputs compared once, the declaration's name aside). Target <= 0.70x, as 1.
# norvalent-decode flushes its output to the disk before it renames it into place, so the tools
# beside it are timed together with a sync of their output. The ISO-8859-1 locale is compiled into a
# private folder (LOCPATH) where the system has none.
# Usage: bench/charset-save.sh [BUILD_DIR]
#   NFD_BENCH_TEXT_MIB=256 NFD_BENCH_LINE_MIB=100 NFD_BENCH_WINDOW_MIB=200 NFD_BENCH_FILES=300
#   NFD_BENCH_ROUNDS=5 NFD_BENCH_LIMIT_KIB=300000 (smaller sizes for a quick run)
# The exit status is 1 when a program failed or an output was wrong, not for a missed target.
set -euo pipefail
build=${1:-build/release}
text_mib=${NFD_BENCH_TEXT_MIB:-256}
line_mib=${NFD_BENCH_LINE_MIB:-100}
window_mib=${NFD_BENCH_WINDOW_MIB:-200}
file_count=${NFD_BENCH_FILES:-300}
rounds=${NFD_BENCH_ROUNDS:-5}
limit_kib=${NFD_BENCH_LIMIT_KIB:-300000}
program="$build/apps/filedecoder/cli/norvalent-decode"
tool="$build/bench/decode_save"
[ -x "$program" ] || { echo "build first: cmake --build $build --target norvalent-decode decode_save" >&2; exit 1; }
bash "$(dirname "$0")/../scripts/install-deps.sh" bench  # /usr/bin/time, localedef's sources

work=$(mktemp -d "${TMPDIR:-/var/tmp}/charset-save.XXXXXX")
trap 'rm -rf "$work"' EXIT
export NFD_BENCH_PASSWORD=bench
need_mib=$((4 * text_mib + 4 * line_mib + 4 * window_mib + 256))
if [ $(($(df --output=avail -k "$work" | tail -n 1) / 1024)) -lt "$need_mib" ]; then
    echo "needs $need_mib MiB free in $(dirname "$work") (TMPDIR): smaller NFD_BENCH_*_MIB" >&2
    exit 1
fi
decrypt=(openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass env:NFD_BENCH_PASSWORD)
encrypt() { # encrypt PLAIN ENCODED
    openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass env:NFD_BENCH_PASSWORD -in "$1" -out "$2"
}

# The ISO-8859-1 locale: the system's, or compiled here.
latin1=de_DE.ISO-8859-1
latin1_env=(env LC_ALL="$latin1")
if [ "$(LC_ALL=$latin1 locale charmap 2>/dev/null)" != ISO-8859-1 ]; then
    mkdir "$work/locales"
    localedef -i de_DE -f ISO-8859-1 "$work/locales/$latin1" > /dev/null 2>&1 || true
    latin1_env+=(LOCPATH="$work/locales")
    if [ "$("${latin1_env[@]}" locale charmap 2>/dev/null)" != ISO-8859-1 ]; then
        echo "localedef cannot make $latin1 (package locales)" >&2
        exit 1
    fi
fi
utf8_env=(env LC_ALL=C.UTF-8)

measure() { # measure LABEL COMMAND... -> "seconds peak_kib status"; the command may fail
    local status=0
    /usr/bin/time -v -o "$work/time.$1" "${@:2}" > "$work/out.$1" 2> "$work/err.$1" || status=$?
    awk -F': ' -v status="$status" '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
        /Maximum resident set size/ { kib = $2 }
        END { printf "%.3f %d %d\n", s, kib, status }' "$work/time.$1"
}

spread() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
peak() { sort -n "$1" | tail -n 1; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
within() { awk -v v="$1" -v l="$2" 'BEGIN { print ((v + 0 <= l + 0) ? "met" : "NOT MET") }'; } # within VALUE LIMIT

# The final table, a row at a time: what, figure, target, result.
rows=()
row() { rows+=("$1|$2|$3|$4"); }
broken=0  # a program failed or an output was wrong
complain() { echo "  $*" >&2; broken=1; }

# pair LABEL OURS_LABEL PEER_LABEL RESET CHECK: runs the commands in the arrays `ours` and `peer`
# ROUNDS times each, in turns (the first one first in odd rounds, the other in even ones), calling
# RESET ours|peer before each run (to remove that side's output) and CHECK once both have written.
# Prints the figures and sets pair_ratio (median against median) and pair_failure (empty when both
# succeeded every time and CHECK agreed).
pair() {
    local label=$1 ours_label=$2 peer_label=$3 reset=$4 check=$5 round side s kib status order
    pair_failure=""
    : > "$work/ours.s"; : > "$work/ours.kib"; : > "$work/peer.s"; : > "$work/peer.kib"
    for round in $(seq "$rounds"); do
        order="ours peer"
        if [ $((round % 2)) -eq 0 ]; then order="peer ours"; fi
        for side in $order; do
            "$reset" "$side"
            sync
            if [ "$side" = ours ]; then
                read -r s kib status < <(measure ours "${ours[@]}")
            else
                read -r s kib status < <(measure peer "${peer[@]}")
            fi
            echo "$s" >> "$work/$side.s"
            echo "$kib" >> "$work/$side.kib"
            if [ "$status" -ne 0 ] && [ -z "$pair_failure" ]; then
                pair_failure="$side: status $status"
                complain "$label: $side ended with status $status: $(head -c 400 "$work/err.$side")"
            fi
        done
        if [ "$round" -eq 1 ] && [ -z "$pair_failure" ] && ! "$check"; then
            pair_failure="the outputs differ"
            complain "$label: the outputs differ"
        fi
    done
    "$reset" ours; "$reset" peer
    local o p
    read -r -a o < <(spread "$work/ours.s")
    read -r -a p < <(spread "$work/peer.s")
    pair_ratio=$(awk -v a="${o[1]}" -v b="${p[1]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%s (%d pairs, alternating)\n' "$label" "$rounds"
    printf '  %-44s %8s %8s %8s %10s\n' "" "min s" "median s" "max s" "peak MiB"
    printf '  %-44s %8s %8s %8s %10s\n' "$ours_label" "${o[@]}" "$(mib "$(peak "$work/ours.kib")")"
    printf '  %-44s %8s %8s %8s %10s\n' "$peer_label" "${p[@]}" "$(mib "$(peak "$work/peer.kib")")"
    printf '  ratio of the medians: %sx%s\n' "$pair_ratio" "${pair_failure:+ ($pair_failure)}"
}

# Text to decode. text_block SIZE WORDS: SIZE bytes of lines of 60 to 100 bytes made of the
# space-separated WORDS, a line feed after each; the last line is filled up with ASCII to the size.
text_block() {
    LC_ALL=C awk -v size="$1" -v words="$2" 'BEGIN {
        n = split(words, w, " "); srand(7); total = 0
        while (size - total > 200) {
            want = 60 + int(rand() * 41); line = w[1 + int(rand() * n)]
            while (length(line) < want) line = line " " w[1 + int(rand() * n)]
            print line; total += length(line) + 1
        }
        if (size > total) {
            line = ""; while (length(line) < size - total - 1) line = line "."
            print line
        }
    }'
}
repeat_file() { # repeat_file OUTPUT BLOCK COUNT
    local i
    for ((i = 0; i < $3; i++)); do cat "$2"; done > "$1"
}
words="Die Größe der Straße über den Fluß wäre schön für Mädchen und Bäcker zum Frühstück um fünf Uhr
Ärger Öffnung Übung Käse Löwe müde heiß café élève garçon Noël naïve déjà Ça à Señor año mañana
Ångström Øre Æsop Þing façade crème brûlée Zürich Köln Genève São Paulo coração ação the and of
to in is that for with as on was at by from Norvalent file decoder text line"
words_utf8="$words 日本語 テキスト Ελληνικά κείμενο русский текст € – «zitiert» ‹einfach› …"
words_latin1=$(printf '%s' "$words" | iconv -f UTF-8 -t ISO-8859-1)
text_block $((1 << 20)) "$words_latin1" > "$work/latin1.block"
text_block $((1 << 20)) "$words_utf8" > "$work/utf8.block"
tr '\n' ' ' < "$work/latin1.block" > "$work/line.block"
iconv -f UTF-8 -t UTF-8 "$work/utf8.block" > /dev/null  # valid UTF-8, as meant
tiny="Größe, Straße, café: ein kleiner Text."
printf '%s\n' "$tiny" | iconv -f UTF-8 -t ISO-8859-1 > "$work/tiny.txt"
encrypt "$work/tiny.txt" "$work/tiny.enc"

echo "norvalent-decode: $program"
echo "locales: $latin1 for ISO-8859-1${latin1_env[2]:+ (compiled here)}, C.UTF-8; $(nproc) processors"
echo

# 1. ISO-8859-1 text, many lines.
repeat_file "$work/plain.txt" "$work/latin1.block" "$text_mib"
encrypt "$work/plain.txt" "$work/text.enc"
rm "$work/plain.txt"
reset_text() { rm -f "$work/$1.out"; }
same_text() { cmp -s "$work/ours.out" "$work/peer.out"; }
ours=("${latin1_env[@]}" "$program" --password-env NFD_BENCH_PASSWORD --force -o "$work/ours.out" "$work/text.enc")
# One timed process: openssl and iconv, then the flush of what they wrote (the inner shell's
# variables; its arguments: the input, the output, then the openssl command).
# shellcheck disable=SC2016
peer=(env LC_ALL=C sh -c 'in=$1 out=$2; shift 2; "$@" -in "$in" | iconv -f ISO-8859-1 -t UTF-8 > "$out" && sync "$out"'
      sh "$work/text.enc" "$work/peer.out" "${decrypt[@]}")
pair "1. $text_mib MiB of ISO-8859-1 text in lines, $latin1" "norvalent-decode" \
    "openssl enc -d | iconv, + sync" reset_text same_text
row "1. $text_mib MiB ISO-8859-1 lines: time" "${pair_ratio}x" "<= 0.70x" \
    "$(if [ -n "$pair_failure" ]; then echo "NOT MET ($pair_failure)"; else within "$pair_ratio" 0.70; fi)"
rm -f "$work/text.enc"
echo

# 2. UTF-8 text.
repeat_file "$work/plain.txt" "$work/utf8.block" "$text_mib"
encrypt "$work/plain.txt" "$work/text.enc"
rm "$work/plain.txt"
ours=("${utf8_env[@]}" "$program" --password-env NFD_BENCH_PASSWORD --force -o "$work/ours.out" "$work/text.enc")
# shellcheck disable=SC2016
peer=(env LC_ALL=C sh -c 'in=$1 out=$2; shift 2; "$@" -in "$in" -out "$out" && sync "$out"'
      sh "$work/text.enc" "$work/peer.out" "${decrypt[@]}")
pair "2. $text_mib MiB of UTF-8 text, C.UTF-8" "norvalent-decode" "openssl enc -d, + sync" reset_text same_text
row "2. $text_mib MiB UTF-8: time" "${pair_ratio}x" "<= 0.80x" \
    "$(if [ -n "$pair_failure" ]; then echo "NOT MET ($pair_failure)"; else within "$pair_ratio" 0.80; fi)"
rm -f "$work/text.enc"
echo

# 3. One line of ISO-8859-1: peak memory, and the text as iconv makes it.
repeat_file "$work/line.txt" "$work/line.block" "$line_mib"
encrypt "$work/line.txt" "$work/line.enc"
iconv -f ISO-8859-1 -t UTF-8 "$work/line.txt" > "$work/line.iconv"
sync
read -r line_s line_kib line_status < <(measure line "${latin1_env[@]}" "$program" \
    --password-env NFD_BENCH_PASSWORD --force -o "$work/line.out" "$work/line.enc")
line_output="iconv's bytes"
if [ "$line_status" -ne 0 ]; then
    line_output="status $line_status"
    complain "3. status $line_status: $(head -c 400 "$work/err.line")"
elif ! cmp -s "$work/line.out" "$work/line.iconv"; then
    line_output="not iconv's bytes"
    complain "3. the output is not what iconv makes of the text"
fi
rm -f "$work/line.out"
printf '3. %d MiB of ISO-8859-1 on one line, %s\n' "$line_mib" "$latin1"
printf '  norvalent-decode: %s s, peak %s MiB, output: %s\n' "$line_s" "$(mib "$line_kib")" "$line_output"
row "3. $line_mib MiB ISO-8859-1, one line: peak" "$(mib "$line_kib") MiB" "<= 32 MiB" \
    "$(if [ "$line_output" != "iconv's bytes" ]; then echo "NOT MET ($line_output)"; else within "$line_kib" $((32 * 1024)); fi)"
echo

# 4. One line of ISO-8859-1 through the window's steps: memory growth over the same steps at rest.
if [ -x "$tool" ]; then
    repeat_file "$work/window.txt" "$work/line.block" "$window_mib"
    encrypt "$work/window.txt" "$work/window.enc"
    rm "$work/window.txt"
    read -r _ rest_kib rest_status < <(measure rest "${latin1_env[@]}" "$tool" "$work/tiny.enc" bench "$work/tiny.out")
    sync
    read -r window_s window_kib window_status < <(measure window "${latin1_env[@]}" "$tool" "$work/window.enc" bench "$work/window.out")
    window_output="iconv's bytes"
    if [ "$rest_status" -ne 0 ] || [ "$window_status" -ne 0 ]; then
        window_output="status $rest_status (tiny), $window_status"
        complain "4. decode_save: $(head -c 400 "$work/err.rest") $(head -c 400 "$work/err.window")"
    elif ! "${decrypt[@]}" -in "$work/window.enc" | iconv -f ISO-8859-1 -t UTF-8 | cmp -s - "$work/window.out"; then
        window_output="not iconv's bytes"
        complain "4. the output is not what iconv makes of the text"
    fi
    growth_kib=$((window_kib - rest_kib))
    printf '4. %d MiB of ISO-8859-1 on one line through the window'"'"'s steps (decode_save), %s\n' "$window_mib" "$latin1"
    printf '  check and save: %s s, peak %s MiB; at rest (a tiny file) %s MiB; growth %s MiB; output: %s\n' \
        "$window_s" "$(mib "$window_kib")" "$(mib "$rest_kib")" "$(mib "$growth_kib")" "$window_output"
    row "4. $window_mib MiB one line, window steps: growth" "$(mib "$growth_kib") MiB" "<= 64 MiB" \
        "$(if [ "$window_output" != "iconv's bytes" ]; then echo "NOT MET ($window_output)"; else within "$growth_kib" $((64 * 1024)); fi)"
    rm -f "$work/window.enc" "$work/window.out" "$work/tiny.out"
else
    echo "4. left out: no $tool (cmake --build $build --target decode_save)"
    row "4. $window_mib MiB one line, window steps: growth" "-" "<= 64 MiB" "left out (no decode_save)"
fi
echo

# 5. The file of 3 under an address-space limit (the limit set only in the shell that becomes the
# program; no core file). Its own folder, so that anything left behind shows.
mkdir "$work/limited" "$work/limited/tmp"
limited_status=0
# shellcheck disable=SC2016
timeout 600 bash -c 'ulimit -c 0 && ulimit -v "$1" && exec "${@:2}"' limited "$limit_kib" \
    "${latin1_env[@]}" TMPDIR="$work/limited/tmp" "$program" --password-env NFD_BENCH_PASSWORD --force \
    -o "$work/limited/line.out" "$work/line.enc" 2> "$work/err.limited" || limited_status=$?
left=$(find "$work/limited" -mindepth 1 ! -path "$work/limited/tmp" ! -path "$work/limited/line.out" | head -n 3)
if [ "$limited_status" -eq 0 ] && cmp -s "$work/limited/line.out" "$work/line.iconv"; then
    limited="iconv's bytes, status 0"; limited_verdict=met
elif [ "$limited_status" -eq 0 ] && cmp -s "$work/limited/line.out" "$work/line.txt"; then
    limited="the plaintext unchanged, status 0"; limited_verdict="NOT MET"
elif [ "$limited_status" -eq 0 ]; then
    limited="other bytes, status 0"; limited_verdict="NOT MET"
elif [ "$limited_status" -eq 124 ]; then
    limited="no end within 600 s"; limited_verdict="NOT MET"
elif [ -e "$work/limited/line.out" ]; then
    limited="status $limited_status, an output left"; limited_verdict="NOT MET"
else
    limited="failed, status $limited_status, no output"; limited_verdict=met
fi
if [ -n "$left" ]; then
    left=${left%%$'\n'*}
    limited="$limited; left ${left##*/}"; limited_verdict="NOT MET"
fi
printf '5. the file of 3 under ulimit -v %d\n' "$limit_kib"
printf '  norvalent-decode: %s\n' "$limited"
[ ! -s "$work/err.limited" ] || printf '  its message: %s\n' "$(head -c 300 "$work/err.limited")"
row "5. one line under ulimit -v $limit_kib" "$limited" "iconv's bytes or a failure" "$limited_verdict"
rm -rf "$work/limited" "$work/line.enc" "$work/line.txt" "$work/line.iconv"
echo

# 6. Many small files at once.
jobs=$(nproc)
if "$program" --help 2>/dev/null | grep -q -- '--jobs'; then
    mkdir "$work/many"
    head -c $((file_count * 4096)) "$work/utf8.block" > "$work/many.txt"
    while [ "$(stat -c %s "$work/many.txt")" -lt $((file_count * 4096)) ]; do cat "$work/utf8.block" >> "$work/many.txt"; done
    truncate -s $((file_count * 4096)) "$work/many.txt"
    split -b 4096 -a 4 -d --additional-suffix=.txt "$work/many.txt" "$work/many/f"
    rm "$work/many.txt"
    for plain in "$work"/many/f*.txt; do encrypt "$plain" "$plain.enc"; rm "$plain"; done
    encoded=("$work"/many/f*.txt.enc)
    reset_many() { rm -rf "$work/$1.d"; mkdir "$work/$1.d"; }
    same_many() { diff -r -q "$work/ours.d" "$work/peer.d" > /dev/null; }
    ours=("${utf8_env[@]}" "$program" --jobs "$jobs" --password-env NFD_BENCH_PASSWORD --force -q -d "$work/ours.d" "${encoded[@]}")
    # shellcheck disable=SC2016
    peer=(env LC_ALL=C sh -c 'out=$1; shift
        for file in "$@"; do
            name=${file##*/}
            openssl enc -d -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -pass env:NFD_BENCH_PASSWORD \
                -in "$file" -out "$out/${name%.enc}" || exit 1
        done
        sync "$out"/*' sh "$work/peer.d" "${encoded[@]}")
    pair "6. $file_count files of 4 KiB, C.UTF-8" "norvalent-decode --jobs $jobs" \
        "a loop of openssl enc -d, + sync" reset_many same_many
    row "6. $file_count files of 4 KiB, --jobs $jobs: time" "${pair_ratio}x" "<= 0.45x" \
        "$(if [ -n "$pair_failure" ]; then echo "NOT MET ($pair_failure)"; else within "$pair_ratio" 0.45; fi)"
    rm -rf "$work/many" "$work/ours.d" "$work/peer.d"
else
    echo "6. left out: this norvalent-decode has no --jobs"
    row "6. $file_count files of 4 KiB, --jobs $jobs: time" "-" "<= 0.45x" "left out (no --jobs)"
fi
echo

# 7. A declared XML document: read in the encoding it names whatever the locale.
repeat_file "$work/plain.txt" "$work/latin1.block" "$text_mib"
{ printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<text>\n'; cat "$work/plain.txt"; printf '</text>\n'; } > "$work/xml.txt"
mv "$work/xml.txt" "$work/plain.txt"
encrypt "$work/plain.txt" "$work/text.enc"
rm "$work/plain.txt"
same_xml() { sed '1s/encoding="ISO-8859-1"/encoding="UTF-8"/' "$work/peer.out" | cmp -s "$work/ours.out" -; }
ours=("${utf8_env[@]}" "$program" --password-env NFD_BENCH_PASSWORD --force -o "$work/ours.out" "$work/text.enc")
# shellcheck disable=SC2016
peer=(env LC_ALL=C sh -c 'in=$1 out=$2; shift 2; "$@" -in "$in" | iconv -f ISO-8859-1 -t UTF-8 > "$out" && sync "$out"'
      sh "$work/text.enc" "$work/peer.out" "${decrypt[@]}")
pair "7. $text_mib MiB of XML declared ISO-8859-1, C.UTF-8" "norvalent-decode" \
    "openssl enc -d | iconv, + sync" reset_text same_xml
row "7. $text_mib MiB XML declared ISO-8859-1: time" "${pair_ratio}x" "<= 0.70x" \
    "$(if [ -n "$pair_failure" ]; then echo "NOT MET ($pair_failure)"; else within "$pair_ratio" 0.70; fi)"
rm -f "$work/text.enc"
echo

printf '%s\n' "${rows[@]}" | sort -s -t'|' -k1,1.2 |
    awk -F'|' 'BEGIN { printf "%-46s %-34s %-27s %s\n", "what", "figure", "target", "result" }
               { printf "%-46s %-34s %-27s %s\n", $1, $2, $3, $4 }'
exit "$broken"
