#!/usr/bin/env bash
# Saves ended mid-way, on file systems that refuse O_TMPFILE (vfat, exFAT, CIFS: the temporary file
# has a name from the start), and over targets with two names (rewritten in place from a staged
# copy). A signal that ends the program (INT, TERM, HUP, QUIT), or the window's display going away,
# must leave the target old (or absent) or whole new, and no ".nfd-" file; SIGKILL must leave the
# target old or whole new, or else the whole new content in the staged copy ("NAME.nfd-new-..."),
# and a staged copy of that name never holds less.
# Each signal is sent at a chosen moment of the save, watched for by kill_at_moment.py; the line
# "hit: ..." or "missed: ..." says what it met. The checks hold whichever moment that was.
# Usage: oddfs_test.sh cli NO_TMPFILE_LIBRARY NORVALENT_DECODE
#        oddfs_test.sh window NO_TMPFILE_LIBRARY PROGRAM CLOSE_WINDOW
# Exit status 77 (skipped) where it cannot run at all.
set -uo pipefail
part=$1
shim=$2
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
killer=(python3 "$(dirname "${BASH_SOURCE[0]}")/../tools/kill_at_moment.py")
command -v python3 >/dev/null || { echo "skipped: no python3"; exit 77; }

work=$(mktemp -d)
mounted=""
cleanup() {
    [ -z "$mounted" ] || umount "$mounted" || umount -l "$mounted"
    rm -rf "$work"
}
trap cleanup EXIT
use_temporary_user_folders "$work/user"
export TMPDIR="$work/tmp"  # where a staged copy goes when the target's folder takes no new file
mkdir -p "$TMPDIR"
ulimit -c 0  # SIGQUIT would leave core files
export LC_ALL=C.UTF-8
# A sanitized build's runtime wants to be loaded first; the preloaded library only replaces opens.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
password="ended mid-save"
export NFD_TEST_PASSWORD=$password

# The old content (small) and the new one (75 MiB of text lines, longer than the old, differing from
# its first byte: a save takes long enough for each moment to be seen), and the new one encoded.
seq -f "old line %g, as it was before the save" 20000 > "$work/old.txt"
seq -f "new line %07g of the decoded text, long enough to be written in many pieces" 1000000 > "$work/new.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass env:NFD_TEST_PASSWORD \
    -in "$work/new.txt" -out "$work/new.txt.enc" || { echo "cannot encode the test file"; exit 1; }
new_length=$(stat -c %s "$work/new.txt")

# describe FILE: its length and first line, for a failure's message.
describe() {
    if [ -e "$1" ]; then
        echo "$(stat -c %s "$1") bytes, first line \"$(head -c 80 "$1" | head -n 1)\""
    else
        echo "absent"
    fi
}

# no_temporary_left FOLDER...: no ".nfd-" file in the folders (and the temporary folder).
no_temporary_left() {
    local left
    left=$(find "$@" "$TMPDIR" -maxdepth 1 -name '*.nfd-*' 2>/dev/null)
    [ -z "$left" ] || { echo "  left behind: $left"; return 1; }
}

# old_or_new TARGET OLD: the target holds OLD's bytes (absent when OLD is empty) or the whole new
# content.
old_or_new() {
    if [ -z "$2" ]; then
        [ ! -e "$1" ] && return 0
    else
        cmp -s "$1" "$2" && return 0
    fi
    cmp -s "$1" "$work/new.txt" && return 0
    echo "  target neither old nor whole new: $(describe "$1")"
    return 1
}

# old_or_new_or_staged TARGET OLD: as old_or_new, or else a staged copy beside it (or in the temporary
# folder) holds the whole new content.
old_or_new_or_staged() {
    old_or_new "$1" "$2" >/dev/null && return 0
    local staged
    for staged in "$1".nfd-new-* "$TMPDIR/$(basename "$1")".nfd-new-*; do
        if [ -f "$staged" ] && cmp -s "$staged" "$work/new.txt"; then
            echo "  (target partly rewritten: $(describe "$1"); the whole new content is in $staged)"
            return 0
        fi
    done
    echo "  target neither old nor whole new: $(describe "$1"); no staged copy with the whole new content"
    return 1
}

# staged_copies_whole TARGET: every staged copy of the target (its name, ".nfd-new-", letters; beside it
# or in the temporary folder) holds the whole new content: one that does not is never named so.
staged_copies_whole() {
    local staged
    for staged in "$1".nfd-new-* "$TMPDIR/$(basename "$1")".nfd-new-*; do
        [ -e "$staged" ] || continue
        cmp -s "$staged" "$work/new.txt" || { echo "  a staged copy that is not whole: $(describe "$staged")"; return 1; }
    done
}

# still_one_file TARGET OTHER: the two names are still one file.
still_one_file() {
    [ "$(stat -c %d:%i "$1")" = "$(stat -c %d:%i "$2")" ] ||
        { echo "  $1 and $2 are no longer one file"; return 1; }
}

# ended_by STATUS SIGNAL TARGET: the exit status is that of the signal (128 + its number), or 0 when
# the save was over before the signal came (then the target is whole new). KILL and a lost display
# (LOST) are told apart by the caller.
ended_by() {
    local expected=$((128 + $(kill -l "$2")))
    [ "$1" -eq "$expected" ] && return 0
    [ "$1" -eq 0 ] && cmp -s "$3" "$work/new.txt" && { echo "  (the save was over before the signal)"; return 0; }
    echo "  exit status $1, expected $expected"
    return 1
}

# wait_for_end PID: waits up to 60 s for the process to end and sets `status` to its exit status; kills
# it (and sets "timeout") when it does not end.
wait_for_end() {
    for _ in $(seq 600); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        kill -9 "$1"; wait "$1" 2>/dev/null; status=timeout; return
    fi
    wait "$1" 2>/dev/null; status=$?  # (the shell's report of the signal is not needed)
}

# start_watch FOLDER MOMENT SIGNAL [SIGNAL_PID]: starts kill_at_moment.py on FOLDER/out.txt and waits
# (up to 30 s) until it watches; tell_watch PID then gives it the saving program's process id, and
# end_watch waits for it and prints what it met.
watcher=""
start_watch() {
    rm -f "$work/ready" "$work/pid" "$work/hit"
    "${killer[@]}" "$work/ready" "$work/pid" "$1" "$1/out.txt" "$work/old.txt" "$new_length" "${@:2}" \
        >"$work/hit" 2>&1 &
    watcher=$!
    for _ in $(seq 300); do
        [ -e "$work/ready" ] && return 0
        kill -0 "$watcher" 2>/dev/null || break
        sleep 0.1
    done
    echo "  the watcher did not start"; kill "$watcher" 2>/dev/null; wait "$watcher"
    return 1
}
tell_watch() { echo "$1" > "$work/pid.new" && mv "$work/pid.new" "$work/pid"; }
end_watch() {
    wait "$watcher"  # it gives up by itself within 90 s
    echo "  $(cat "$work/hit")"
}

# A case's folder, with the target absent (new), holding the old content (existing), or holding it
# under two names (linked: TARGET and TARGET's folder/other-name.txt).
prepare() { # prepare FOLDER TARGET_KIND
    rm -rf "$1"; mkdir -p "$1"
    case "$2" in
        new) ;;
        existing) cp "$work/old.txt" "$1/out.txt" ;;
        linked) cp "$work/old.txt" "$1/out.txt"; ln "$1/out.txt" "$1/other-name.txt" ;;
    esac
}

# ---------------------------------------------------------------------------------------------------
# The command line.

# cli_case FOLDER KIND MOMENT SIGNAL PRELOAD: decodes into FOLDER/out.txt with --force, sends the
# signal at the moment, and checks what is left.
cli_case() {
    local folder=$1 kind=$2 moment=$3 signal=$4 preload=$5 pid status old=""
    prepare "$folder" "$kind"
    [ "$kind" = new ] || old="$work/old.txt"
    start_watch "$folder" "$moment" "$signal" || return 1
    # (A script's background commands ignore SIGINT and SIGQUIT, and the program leaves ignored ones so.)
    env --default-signal=INT,QUIT LD_PRELOAD="$preload" "$decode" --quiet --force \
        --password-env NFD_TEST_PASSWORD -o "$folder/out.txt" "$work/new.txt.enc" 2>"$work/stderr" &
    pid=$!
    tell_watch "$pid"
    end_watch
    wait_for_end "$pid"
    [ "$status" != timeout ] || { echo "  still running 60 s after the signal"; return 1; }
    local ok=0
    if [ "$signal" = KILL ]; then
        [ "$status" -eq 137 ] || [ "$status" -eq 0 ] || { echo "  exit status $status"; ok=1; }
        old_or_new_or_staged "$folder/out.txt" "$old" || ok=1
        staged_copies_whole "$folder/out.txt" || ok=1
    else
        ended_by "$status" "$signal" "$folder/out.txt" || ok=1
        old_or_new "$folder/out.txt" "$old" || ok=1
        no_temporary_left "$folder" || ok=1
    fi
    [ "$kind" != linked ] || still_one_file "$folder/out.txt" "$folder/other-name.txt" || ok=1
    [ "$ok" -eq 0 ] || sed 's/^/  program: /' "$work/stderr"
    return "$ok"
} 2>>"$work/shell-notices"  # (the shell's reports of its jobs ended by signals, which say nothing new)

# cli_cases FOLDER PRELOAD WHERE: the table of cases in FOLDER.
cli_cases() {
    local folder=$1 preload=$2 where=$3 kind signal moment
    for kind in "new:a new" "existing:an existing"; do
        for signal in INT TERM HUP QUIT; do
            check "$where: a save to ${kind#*:} target with a named temporary file, SIG$signal while it is written" \
                cli_case "$folder" "${kind%%:*}" writing "$signal" "$preload"
        done
    done
    # The in-place rewrite needs a second name, which vfat has not.
    [ "$where" != vfat ] || return 0
    for signal in TERM QUIT KILL; do
        for moment in staging copying copied; do
            check "$where: a save over a file with two names, SIG$signal at the moment \"$moment\"" \
                cli_case "$folder" linked "$moment" "$signal" "$preload"
        done
    done
}

# The reason a vfat image cannot be mounted here, or nothing.
vfat_unavailable() {
    [ "$(id -u)" -eq 0 ] || { echo "not root"; return; }
    command -v mkfs.vfat >/dev/null || { echo "no mkfs.vfat (dosfstools)"; return; }
    [ -e /dev/loop-control ] || { echo "no loop devices"; return; }
    # Whether the kernel knows vfat (or loads it) the mount tells.
    grep -qw vfat /proc/filesystems || ! command -v modprobe >/dev/null || modprobe vfat 2>/dev/null
}

# A vfat image of 400 MiB, mounted (and unmounted at the end); false with the reason on standard
# error when it cannot be.
mount_vfat() {
    truncate -s 400M "$work/vfat.img" && mkfs.vfat -F 32 "$work/vfat.img" >/dev/null || return
    mkdir -p "$work/vfat"
    mount -o loop "$work/vfat.img" "$work/vfat" || return
    mounted="$work/vfat"
}

run_cli() {
    decode=$1
    [ -x "$decode" ] || { echo "no program $decode"; exit 1; }
    cli_cases "$work/cases" "$shim" "O_TMPFILE refused"
    # Where O_TMPFILE works, the staged copy has no name until it is whole.
    local signal moment
    for signal in TERM KILL; do
        for moment in staging copying; do
            check "O_TMPFILE taken: a save over a file with two names, SIG$signal at the moment \"$moment\"" \
                cli_case "$work/plain" linked "$moment" "$signal" ""
        done
    done
    local reason
    reason=$(vfat_unavailable)
    if [ -z "$reason" ] && ! mount_vfat 2>"$work/mount.log"; then
        reason="the image cannot be mounted: $(tr '\n' ' ' < "$work/mount.log")"
    fi
    if [ -n "$mounted" ]; then
        cli_cases "$work/vfat/cases" "" vfat
    else
        echo "skipped: the same saves on a vfat image ($reason)"
    fi
}

# ---------------------------------------------------------------------------------------------------
# The window, on an X server of its own for each case (one case stops it).

title="Norvalent File Decoder"
xvfb_pid=""

# Starts Xvfb on a free display number and points DISPLAY at it; false when it does not start.
start_xvfb() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "  Xvfb did not start: $(cat "$work/xvfb.log")"; stop_xvfb; return 1; }
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

stop_xvfb() {
    [ -z "$xvfb_pid" ] && return
    kill "$xvfb_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
}

visible_windows() { timeout 5 xdotool search --onlyvisible --pid "$1" "" 2>/dev/null | sort; }

# new_window_of PID BEFORE: a visible window of the process not in the list BEFORE, waiting up to 10 s.
new_window_of() {
    local window
    for _ in $(seq 50); do
        window=$(comm -13 <(echo "$2") <(visible_windows "$1") | head -n 1)
        [ -n "$window" ] && { echo "$window"; return; }
        sleep 0.2
    done
}

# window_case KIND MOMENT SIGNAL PRELOAD: types the encoded file's path and the password, presses
# Enter, accepts the proposed name in the save dialog (out.txt) and confirms replacing it, and sends
# the signal at the moment: to the program, or (LOST) to the X server.
window_case() {
    local kind=$1 moment=$2 signal=$3 preload=$4 folder="$work/window" pid window dialog status
    local old="$work/old.txt" ok=0
    prepare "$folder" "$kind"
    ln "$work/new.txt.enc" "$folder/out.txt.enc"
    start_xvfb || return 1
    env --default-signal=INT,QUIT LD_PRELOAD="$preload" "$program" 2>"$work/stderr" &
    pid=$!
    window=$(window_of "$pid" "^$title\$")
    [ -n "$window" ] || { echo "  no window"; kill -9 "$pid"; wait "$pid"; stop_xvfb; return 1; }
    focus "$window"; sleep 0.3
    xdotool type --delay 5 "$folder/out.txt.enc"
    xdotool key Tab Tab ctrl+a; xdotool type --delay 5 "$password"
    xdotool key Return
    dialog=$(window_of "$pid" "^Save decoded file\$")
    [ -n "$dialog" ] || { echo "  no save dialog"; kill -9 "$pid"; wait "$pid"; stop_xvfb; return 1; }
    focus "$dialog"; sleep 0.5
    if [ "$signal" = LOST ]; then
        start_watch "$folder" "$moment" TERM "$xvfb_pid"
    else
        start_watch "$folder" "$moment" "$signal"
    fi || { kill -9 "$pid"; wait "$pid"; stop_xvfb; return 1; }
    tell_watch "$pid"
    local before question
    before=$(visible_windows "$pid")
    xdotool key Return  # the proposed name, out.txt
    # GTK asks whether to replace the existing file, in a window without a title: "Replace" is its
    # default button.
    question=$(new_window_of "$pid" "$before")
    if [ -n "$question" ]; then
        focus "$question"; sleep 0.3
        xdotool key Return
    else
        echo "  no question whether to replace out.txt within 10 s"; ok=1
        kill "$watcher" 2>/dev/null
    fi
    end_watch
    if grep -q '^missed' "$work/hit" && kill -0 "$pid" 2>/dev/null; then
        # The save was over: the window stays open.
        close_and_wait "$close_window" "$window" "$pid"
        status=$?
    else
        wait_for_end "$pid"
        [ "$status" != timeout ] || { echo "  still running 60 s after the signal"; ok=1; }
    fi
    stop_xvfb
    [ "$ok" -eq 0 ] || return 1
    case "$signal" in
        KILL) [ "$status" -eq 137 ] || [ "$status" -eq 0 ] || { echo "  exit status $status"; ok=1; }
              old_or_new_or_staged "$folder/out.txt" "$old" || ok=1
              staged_copies_whole "$folder/out.txt" || ok=1 ;;
        LOST) echo "  (exit status $status)"
              old_or_new "$folder/out.txt" "$old" || ok=1
              no_temporary_left "$folder" || ok=1 ;;
        *) ended_by "$status" "$signal" "$folder/out.txt" || ok=1
           old_or_new "$folder/out.txt" "$old" || ok=1
           no_temporary_left "$folder" || ok=1 ;;
    esac
    [ "$kind" != linked ] || still_one_file "$folder/out.txt" "$folder/other-name.txt" || ok=1
    [ "$ok" -eq 0 ] || sed 's/^/  program: /' "$work/stderr"
    return "$ok"
} 2>>"$work/shell-notices"

run_window() {
    program=$1
    close_window=$2
    [ -x "$program" ] || { echo "no program $program"; exit 1; }
    if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
        echo "skipped: no Xvfb or xdotool"; exit 77
    fi
    local signal moment what
    for signal in TERM KILL LOST; do
        what="SIG$signal"
        [ "$signal" != LOST ] || what="its display lost"
        for moment in staging copying copied; do
            check "the window saving over a file with two names, $what at the moment \"$moment\"" \
                window_case linked "$moment" "$signal" ""
        done
    done
    check "the window saving with a named temporary file (O_TMPFILE refused), SIGTERM while it is written" \
        window_case existing writing TERM "$shim"
}

case "$part" in
    cli) run_cli "$3" ;;
    window) run_window "$3" "$4" ;;
    *) echo "usage: oddfs_test.sh cli|window NO_TMPFILE_LIBRARY PROGRAM..." >&2; exit 2 ;;
esac
report_checks
