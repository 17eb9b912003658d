#!/usr/bin/env bash
# The layering that includes state: every include of the program's own headers names its folder
# from apps/filedecoder; the decoder is reached only from decode/ (and the tests and benchmarks); of
# save/ only replace.h is seen outside it; of decode/ its two helpers stay inside; nothing below the
# window includes it, and nothing but the command line includes cli/.
set -euo pipefail
cd "$(dirname "$0")/../apps/filedecoder"
failed=0
# refuse DESCRIPTION PATTERN FOLDER...: no source in the folders has an include that matches.
refuse() {
    local description=$1 pattern=$2 found
    shift 2
    found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$@" || true)
    if [ -n "$found" ]; then
        echo "$description:"
        echo "$found"
        failed=1
    fi
}
# messages.h stands at the root; the embedded images' headers are the build's own.
bare=$(grep -rnE --include='*.cpp' --include='*.h' '#include "[a-z_0-9]+\.h"' . |
       grep -vE ':#include "(messages|[a-z_0-9]+_(png|ico))\.h"$' || true)
if [ -n "$bare" ]; then
    echo "includes without their folder:"
    echo "$bare"
    failed=1
fi
refuse "the decoder outside decode/" '#include "decoder/' window cli base system save
refuse "the window below it" '#include "window/' base decoder system decode save cli
refuse "the command line's parts outside it" '#include "cli/' base decoder system decode save window
refuse "save/'s internals outside it" '#include "save/(common|steps|ways|linux/|windows/)' \
    base decoder system decode cli window entry.cpp
refuse "decode/'s internals outside it" '#include "decode/(asciiwords|exactbytes)\.h"' \
    base decoder system save cli window entry.cpp
exit "$failed"
