#!/usr/bin/env bash
# The layering that includes state, checked on the tracked sources: every include of the program's
# own headers names its folder from apps/filedecoder; the decoder is reached only from decode/ (and
# the tests and benchmarks); of save/ only replace.h is seen outside it; of decode/ its two helpers
# stay inside; nothing below the window includes it, and nothing but the command line includes cli/.
set -euo pipefail
cd "$(dirname "$0")/.."
app=apps/filedecoder
failed=0
refuse() {  # refuse DESCRIPTION FILES-GLOB PATTERN
    local found
    found=$(git grep -nE "$3" -- "$2" || true)
    if [ -n "$found" ]; then
        echo "$1:"
        echo "$found"
        failed=1
    fi
}
# messages.h stands at the root; the embedded images' headers are the build's own.
bare=$(git grep -nE '#include "[a-z_0-9]+\.h"' -- "$app" |
       grep -vE ':#include "(messages|[a-z_0-9]+_(png|ico))\.h"$' || true)
if [ -n "$bare" ]; then
    echo "includes without their folder:"
    echo "$bare"
    failed=1
fi
for room in window cli; do
    refuse "the decoder outside decode/" "$app/$room/*" '#include "decoder/'
done
for room in base decoder system decode save cli; do
    refuse "the window below it" "$app/$room/*" '#include "window/'
done
for room in base decoder system decode save window; do
    refuse "the command line's parts outside it" "$app/$room/*" '#include "cli/'
done
for file in $(git ls-files "$app" ':!:'"$app/save/*" | grep -E '\.(h|cpp)$'); do
    if grep -nE '#include "save/' "$file" | grep -v '#include "save/replace.h"' | grep -q .; then
        echo "save/'s internals outside it: $file"
        failed=1
    fi
done
for file in $(git ls-files "$app" ':!:'"$app/decode/*" | grep -E '\.(h|cpp)$'); do
    if grep -nE '#include "decode/(asciiwords|exactbytes)\.h"' "$file"; then
        echo "decode/'s internals outside it: $file"
        failed=1
    fi
done
exit "$failed"
