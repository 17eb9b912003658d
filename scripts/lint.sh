#!/usr/bin/env bash
# The style rules that hold: every tracked C++ file as .clang-format makes it, and the program's
# sources (apps/) clean under .clang-tidy's checks. Builds the preset named in NFD_PRESET (default:
# ci) first, for its compile_commands.json and the generated headers. Needs no network once the
# lint packages are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${NFD_PRESET:-ci}

bash scripts/install-deps.sh build lint
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files as .clang-format makes them"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# run-clang-tidy 14 has no --warnings-as-errors: any warning in its report fails.
run-clang-tidy -p "build/$preset" -quiet '/apps/filedecoder/' >"$report" 2>&1 || true
if grep -E 'warning:|error:' "$report"; then
    echo "clang-tidy: the findings above" >&2
    exit 1
fi
echo "clang-tidy: nothing to report"
