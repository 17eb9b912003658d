#!/usr/bin/env bash
# Builds and runs the tests with AddressSanitizer and UndefinedBehaviorSanitizer, then runs each
# libFuzzer target for a bounded time (FUZZ_SECONDS each, default 30) from its committed seed corpus
# (tests/fuzz/corpus/TARGET/), the libraries under test built with coverage for the fuzzer. A crash,
# a sanitizer's report or a failed check of a target fails the script. Each target's last line
# gives its coverage counters ("cov:"), features and executions.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test sanitize
cmake --preset sanitize
cmake --build --preset sanitize
NO_AT_BRIDGE=1 bash scripts/with-display.sh ctest --preset sanitize

cmake --preset fuzz
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The text decision is fuzzed in a one-byte character set (a table) and a multi-byte one (iconv).
localedef -i de_DE -f ISO-8859-1 "$work/de_DE.ISO-8859-1" 2> /dev/null || true
localedef -i ja_JP -f EUC-JP "$work/ja_JP.EUC-JP" 2> /dev/null || true

# fuzz TARGET [LOCALE]: the target from a copy of its corpus; its summary, or its log where it fails.
fuzz() {
    local target=$1 locale=${2:-C.UTF-8} run
    run="$work/$target-${locale//[^A-Za-z0-9]/}"
    mkdir -p "$run/corpus"
    cp "tests/fuzz/corpus/$target"/* "$run/corpus/"
    if ! LC_ALL=$locale LOCPATH=$work "build/fuzz/tests/fuzz/${target}_fuzzer" \
            -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$run/" "$run/corpus" > "$run/log" 2>&1; then
        tail -n 60 "$run/log"
        echo "FUZZ FAILED: $target in $locale (the input: $(ls "$run"/crash-* "$run"/timeout-* "$run"/oom-* 2> /dev/null))" >&2
        return 1
    fi
    local summary execs
    summary=$(grep -E '^#[0-9]+\s+DONE' "$run/log" | tail -n 1)
    execs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$run/log")
    echo "fuzz $target ($locale): ${summary:-no summary} [executions: ${execs:-?}]"
}

for target in decoder pieces contentkind armour options settings password; do
    fuzz "$target"
done
for locale in de_DE.ISO-8859-1 ja_JP.EUC-JP; do
    [ -d "$work/$locale" ] || { echo "localedef cannot make $locale here" >&2; exit 1; }
    fuzz savedtext "$locale"
done
