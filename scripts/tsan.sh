#!/usr/bin/env bash
# Builds the window's tests with ThreadSanitizer (the `tsan` preset) and runs them in a virtual
# display: the worker thread that reads, decodes and saves, beside the GUI thread that shows its
# progress and takes Cancel. Any report fails the run. tests/tsan.supp lists the reports from the
# toolkit's uninstrumented libraries (GLib, GIO, fontconfig) that are not this program's races.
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

export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
export NO_AT_BRIDGE=1

test=build/tsan/tests/window/window_test
# Bounded, so that a hang ends the job; the run takes a few minutes.
bash scripts/with-display.sh "${run[@]}" timeout 3600 "$test"
# As CTest's window_at_scale_2: the window on a screen of twice the usual density.
GDK_SCALE=2 bash scripts/with-display.sh "${run[@]}" timeout 600 "$test" \
    --gtest_filter=Window.ShowsTheLogoDrawnForItsScale:Window.LaysOutTheGridAndWidensOnlyTheMiddleColumn
