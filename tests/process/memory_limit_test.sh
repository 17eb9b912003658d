#!/usr/bin/env bash
# norvalent-decode with little address space (ulimit -v), on a plaintext of about 100 MiB without a
# single line feed, read in ISO-8859-1 and, where the locale can be made, in EUC-JP. Either the text
# is saved as iconv converts it, with status 0, or the program fails: status 1, a message on standard
# error, no output file and no temporary file left. Never the plaintext saved unchanged, nor a crash.
# First finds and prints the smallest limit under which the program decodes a small file; then runs
# under 300000 KiB, and under that smallest limit plus 64 MiB where that is lower. The limit applies
# to the program only, not to openssl, iconv or cmp.
# Skipped (77) where localedef cannot make the ISO-8859-1 locale, where the limit cannot be set, and
# for an AddressSanitizer build (its shadow memory needs more address space than any such limit).
# Usage: memory_limit_test.sh PROGRAM    (NFD_TEST_MIB sets the size in MiB, 100 by default)
set -uo pipefail
program=$1
size_mib=${NFD_TEST_MIB:-100}
limit_kib=300000
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NFD_TEST_PASSWORD="limited memory"

ldd "$program" > "$work/ldd" 2>&1
if grep -q asan "$work/ldd" || grep -q -a -m 1 __asan_init "$program"; then
    echo "skipped: an AddressSanitizer build cannot run under an address-space limit"
    exit 77
fi
# shellcheck disable=SC2016
if ! bash -c 'ulimit -v "$1"' limited "$limit_kib" 2> /dev/null; then
    echo "skipped: ulimit -v $limit_kib cannot be set here"
    exit 77
fi

mkdir "$work/locales"
# make_locale SOURCE CHARSET: compiles the locale into $work/locales and prints its name; fails
# where localedef cannot make it.
make_locale() {
    local name="$1.$2"
    localedef -i "$1" -f "$2" "$work/locales/$name" > /dev/null 2>&1
    [ "$(LOCPATH="$work/locales" LC_ALL="$name" locale charmap 2> /dev/null)" = "$2" ] && echo "$name"
}
make_locale ja_JP EUC-JP > "$work/eucjp" &  # beside the other one
latin1=$(make_locale de_DE ISO-8859-1) || { echo "skipped: localedef cannot make de_DE.ISO-8859-1"; exit 77; }
wait
eucjp=$(cat "$work/eucjp")

encrypt() { # encrypt PLAIN ENCODED
    openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass env:NFD_TEST_PASSWORD -in "$1" -out "$2"
}

# run_limited LIMIT_KIB LOCALE ENCODED FOLDER SECONDS: the program under the limit (and no core file),
# in the locale, saving FOLDER/out.txt, with FOLDER/tmp as its TMPDIR, for at most SECONDS; its status
# (124: still running then; 99: the limit could not be set), its standard error in FOLDER.stderr.
run_limited() {
    rm -rf "$4" "$4.stderr"
    mkdir -p "$4/tmp"
    # The limit is set in the shell that then becomes the program ($1 and $2... are its own).
    # shellcheck disable=SC2016
    env LC_ALL="$2" LOCPATH="$work/locales" TMPDIR="$4/tmp" timeout "$5" \
        bash -c '{ ulimit -c 0 && ulimit -v "$1"; } || exit 99; exec "${@:2}"' limited "$1" \
        "$program" --password-env NFD_TEST_PASSWORD -o "$4/out.txt" "$3" > /dev/null 2> "$4.stderr"
}

# The smallest limit, to within 4 MiB, under which a small text is decoded and converted.
small_plain="Größe, Straße, café: ein kleiner Text."
printf '%s\n' "$small_plain" | iconv -f UTF-8 -t ISO-8859-1 > "$work/small.txt"
printf '%s\n' "$small_plain" > "$work/small.expected"
encrypt "$work/small.txt" "$work/small.enc"
decodes_small_under() { # decodes_small_under LIMIT_KIB|unlimited
    run_limited "$1" "$latin1" "$work/small.enc" "$work/small" 20 && cmp -s "$work/small/out.txt" "$work/small.expected"
}
smallest_kib=0
finds_the_smallest_limit() {
    if ! decodes_small_under unlimited; then
        echo "  no small file decoded even without a limit: $(head -c 300 "$work/small.stderr")"
        return 1
    fi
    local low=0 high=$limit_kib middle
    if ! decodes_small_under "$high"; then
        echo "  a small file is not decoded under ulimit -v $high: $(head -c 300 "$work/small.stderr")"
        return 1
    fi
    while [ $((high - low)) -gt 4096 ]; do
        middle=$(((low + high) / 2 / 1024 * 1024))
        if decodes_small_under "$middle"; then high=$middle; else low=$middle; fi
    done
    smallest_kib=$high
    echo "  a small file is decoded under ulimit -v $high, not under $low (KiB)"
}
check "decodes a small file under some address-space limit" finds_the_smallest_limit

# A batch of four files decodes under a limit as it does one file at a time: each thread's stack and
# memory pool must not make -j4 fail (or abort) where -j1 succeeds.
batch_as_one_at_a_time() { # batch_as_one_at_a_time LIMIT_KIB
    local jobs status outputs=()
    for jobs in 1 4; do
        rm -rf "$work/batch$jobs"
        mkdir -p "$work/batch$jobs/out"
        for i in 1 2 3 4; do cp "$work/small.enc" "$work/batch$jobs/f$i.txt.enc"; done
        status=0
        env LC_ALL="$latin1" LOCPATH="$work/locales" timeout 60 \
            bash -c '{ ulimit -c 0 && ulimit -v "$1"; } || exit 99; exec "${@:2}"' limited "$1" \
            "$program" --password-env NFD_TEST_PASSWORD -j "$jobs" -d "$work/batch$jobs/out" "$work/batch$jobs"/f*.enc \
            > /dev/null 2> "$work/batch$jobs.stderr" || status=$?
        outputs+=("status $status: $(cd "$work/batch$jobs/out" && ls -A | tr '\n' ' ')")
    done
    echo "  -j1: ${outputs[0]}; -j4: ${outputs[1]}"
    [ "${outputs[0]}" = "${outputs[1]}" ] && [ "${outputs[0]}" = "status 0: f1.txt f2.txt f3.txt f4.txt " ]
}
if [ "$smallest_kib" -gt 0 ]; then
    for limit in $((smallest_kib + 4096)) 45000; do
        check "a batch under ulimit -v $limit: -j4 as -j1" batch_as_one_at_a_time "$limit"
    done
fi

# one_line OUTPUT PHRASE: the phrase over and over, about SIZE_MIB MiB in whole phrases, no line feed
# (the phrase has none, nor a byte of one). yes and tr end on a broken pipe: what counts is head's status.
one_line() {
    local length
    length=$(printf '%s' "$2" | wc -c)
    (set +o pipefail; yes -- "$2" | tr -d '\n' | head -c $(((size_mib << 20) / length * length))) > "$1"
}

# saves_iconv_text_or_fails LIMIT_KIB LOCALE: decodes $work/line.enc under the limit; what iconv
# makes of $work/line.txt is in $work/line.expected.
saves_iconv_text_or_fails() {
    local folder="$work/run" status=0 left
    run_limited "$1" "$2" "$work/line.enc" "$folder" 120 || status=$?
    left=$(cd "$folder" && find . -mindepth 1 ! -path ./tmp ! -path ./out.txt)
    if [ -n "$left" ]; then
        echo "  status $status, and left behind: $(printf "%s " $left)"
        return 1
    fi
    case $status in
        0)
            if cmp -s "$folder/out.txt" "$work/line.expected"; then
                echo "  saved as iconv converts it (status 0)"
            elif cmp -s "$folder/out.txt" "$work/line.txt"; then
                echo "  status 0, but the plaintext was saved unchanged, not converted"
                return 1
            else
                echo "  status 0, but the output is not iconv's text"
                return 1
            fi ;;
        1)
            [ -s "$folder.stderr" ] || { echo "  status 1 without a message"; return 1; }
            [ ! -e "$folder/out.txt" ] || { echo "  status 1, but an output file was left"; return 1; }
            echo "  failed (status 1): $(head -n 1 "$folder.stderr")" ;;
        99) echo "  the limit could not be set"; return 1 ;;
        124) echo "  still running after 120 s"; return 1 ;;
        *) echo "  status $status: $(head -c 300 "$folder.stderr")"; return 1 ;;
    esac
}

limits=("$limit_kib")
if [ "$smallest_kib" -gt 0 ] && [ $((smallest_kib + 65536)) -lt "$limit_kib" ]; then
    limits+=($((smallest_kib + 65536)))
fi
for locale in "$latin1" "$eucjp"; do
    if [ -z "$locale" ]; then
        echo "EUC-JP left out: localedef cannot make ja_JP.EUC-JP"
        continue
    fi
    charset=${locale#*.}
    case $charset in
        ISO-8859-1) phrase="Die Größe der Straße, déjà vu: ein naïves Café für Ångström und Søren. " ;;
        *) phrase="日本語の一行だけのテキスト、改行なし。ASCII も少し。" ;;
    esac
    one_line "$work/line.txt" "$(printf '%s' "$phrase" | iconv -f UTF-8 -t "$charset")"
    encrypt "$work/line.txt" "$work/line.enc"
    iconv -f "$charset" -t UTF-8 "$work/line.txt" > "$work/line.expected"
    for limit in "${limits[@]}"; do
        check "$charset, $size_mib MiB on one line, ulimit -v $limit: iconv's text, or status 1 and nothing left" \
            saves_iconv_text_or_fails "$limit" "$locale"
    done
    rm -rf "$work/line.txt" "$work/line.enc" "$work/line.expected" "$work/run"
done

report_checks
