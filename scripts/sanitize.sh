#!/usr/bin/env bash
# Builds and runs the tests with AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the
# decoder for a bounded time (FUZZ_SECONDS, default 60) from the committed seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test sanitize
cmake --preset sanitize
cmake --build --preset sanitize
NO_AT_BRIDGE=1 bash scripts/with-display.sh ctest --preset sanitize

cmake --preset fuzz
cmake --build --preset fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"/
build/fuzz/tests/fuzz/decoder_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
    -print_final_stats=1 "$corpus"
