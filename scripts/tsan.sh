#!/usr/bin/env bash
# Builds the window's tests with ThreadSanitizer (the `tsan` preset) and runs them in a virtual
# display: the worker thread that reads, decodes and saves, beside the GUI thread that shows its
# progress and takes Cancel. Any report fails the run. The tsan test preset names the tests (those
# labelled tsan: window_test's, and window_at_scale_2), TSAN_OPTIONS and the time each test may
# take; tests/tsan.supp lists the reports from the toolkit's uninstrumented libraries (GLib, GIO,
# fontconfig) that are not this program's races.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build tsan

# TSan's memory layout expects at most 28 bits of mmap randomisation (the x86-64 default); a kernel
# set higher makes it stop with "unexpected memory mapping". Without randomisation it always fits.
run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
    run=(setarch "$(uname -m)" -R)
fi

cmake --preset tsan
# The build runs the test program too, to list its tests.
"${run[@]}" cmake --build --preset tsan

# Bounded as a whole too (an hour for window_test's tests, ten minutes for the pair at scale 2), so
# that a hang ends the job; the run takes a few minutes.
bash scripts/with-display.sh "${run[@]}" timeout 4200 ctest --preset tsan
