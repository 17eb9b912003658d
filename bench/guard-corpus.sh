#!/usr/bin/env bash
# How often a right password is asked about ("Wrong password, most likely"), by type of file, over
# the machine's own files: every regular file under /usr/share and /usr/lib, each cut to the longest
# start that encrypts with a single padding byte (the only case that is judged), its type as `file`
# names it. Then how many lucky wrong passwords are caught, at 15, 63 and 4095 bytes of plaintext.
# Prints a table in Markdown: types with refusals first, then the largest types.
# Usage: bench/guard-corpus.sh [BUILD_DIR] (default build/release); EVERY=N judges every Nth file
# only (default 1: all); ROOTS="DIR..." other folders to read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release}/bench/wrong_password_rates
every=${EVERY:-1}
read -r -a roots <<< "${ROOTS:-/usr/share /usr/lib}"
[ -x "$tool" ] || { echo "build the wrong_password_rates target first ($tool)" >&2; exit 1; }
command -v file > /dev/null || { echo "needs file(1): apt-get install file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "${roots[@]}" -type f -size +14c -readable 2> /dev/null | LC_ALL=C sort |
    awk -v n="$every" 'NR % n == 0' > "$work/files"
"$tool" corpus 0 - < "$work/files" > "$work/judged"
# The type: file's description up to its first comma, with version numbers and sizes left out.
cut -d ' ' -f 2- "$work/judged" | tr '\n' '\0' |
    xargs -0 -n 200 file -b -N -- 2> /dev/null |
    sed -e 's/,.*//' -e 's/ [0-9][0-9.]*\b//g' -e 's/ *(.*//' > "$work/types"
cut -d ' ' -f 1 "$work/judged" | paste -d '\t' - "$work/types" > "$work/table"
# paste keeps the order: both lists come from $work/judged line by line (one file(1) at a time:
# parallel ones would interleave their batches).
[ "$(wc -l < "$work/table")" -eq "$(wc -l < "$work/judged")" ] || { echo "file(1) lost lines" >&2; exit 1; }

total=$(wc -l < "$work/table")
asked=$(grep -c '^asked' "$work/table" || true)
echo "$total files judged, $asked asked about"
echo
echo "| Type (file) | Files | Asked | Rate |"
echo "|---|---:|---:|---:|"
awk -F '\t' '{ n[$2]++; if ($1 == "asked") a[$2]++ }
    END { for (t in n) printf "%d\t%d\t%s\n", a[t] + 0, n[t], t }' "$work/table" |
    sort -t "$(printf '\t')" -k1,1nr -k2,2nr | awk -F '\t' -v total="$total" '
    ($1 > 0 || NR <= 60 || $2 >= 200) && shown < 80 {
        printf "| %s | %d | %d | %.2f%% |\n", $3, $2, $1, 100 * $1 / $2; shown++ }'
echo
echo "Files asked about:"
grep '^asked' "$work/judged" | cut -d ' ' -f 2- | head -n 50 | sed 's/^/  /'
echo
"$tool" keys "${KEYS:-20000}" 15 63 4095
