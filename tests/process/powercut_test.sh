#!/usr/bin/env bash
# What a power cut leaves of a save, on ext4, XFS and Btrfs images mounted through loop devices.
# norvalent-decode makes a new file, replaces an existing one by rename, rewrites a file with two
# names in place, and saves over its own input (read through a pipe: given as FILE, it refuses to
# replace it). The preloaded library stops it (SIGSTOP) before one call that decides what a cut
# leaves: each flush, rename, link, truncate and remove call in turn. The image file is then copied
# as the device holds it (what the kernel had not written back is lost, as in a power cut), the
# program is ended, the live file system unmounted (Btrfs mounts one copy of a file system at a
# time) and the copy mounted and checked:
# - the target holds its old bytes (none for a new file) or the whole new text, or else (a rewrite
#   in place being copied) a staged copy "NAME.nfd-new-XXXXXX" holds the whole new text;
# - nothing else of the save is left: no ".nfd-" temporary file, a staged copy "...nfd-new-..." only
#   with the whole new text (and, before the in-place copy has begun, the staged copy under another
#   name of its own while it is written).
# The file systems write back only when asked to (long commit intervals, no discard), so that a copy
# holds no more than the program's own flushes made last. Before the in-place copy's truncate the
# program is also cut with the target's first half written back (a cut mid-copy). A cut right after
# exit status 0, with no sync, must show the whole new text and nothing else.
# Usage: powercut_test.sh STOP_LIBRARY NORVALENT_DECODE
# Exit status 77 (skipped) where it cannot run at all; a file system the machine refuses is skipped
# with its reason.
set -uo pipefail
stopper=$1
decode=$2
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "skipped: not root (loop devices and mounts)"; exit 77; }
[ -e /dev/loop-control ] || { echo "skipped: no loop devices"; exit 77; }
for tool in losetup findmnt setpriv; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
[ -x "$decode" ] || { echo "no program $decode"; exit 1; }
[ -f "$stopper" ] || { echo "no library $stopper"; exit 1; }

# Every mount in a mount namespace of the test's own, gone with it whatever ends the test, where the
# system allows one (not in a chroot, whose root is no mount point: there the trap below unmounts);
# loop devices attached by `mount -o loop` detach when unmounted.
if [ -z "${NFD_POWERCUT_NAMESPACE:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    NFD_POWERCUT_NAMESPACE=1 exec unshare --mount --propagation private bash "${BASH_SOURCE[0]}" "$@"
fi

work=$(mktemp -d)
mounted=()         # mount points, unmounted at the end
btrfs_devices=()   # forgotten by Btrfs at the end
running=()         # the save's processes, ended at the end
cleanup() {
    local pid point device
    for pid in "${running[@]}"; do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    for point in "${mounted[@]}"; do umount "$point" 2>/dev/null || umount -l "$point"; done
    for device in "${btrfs_devices[@]}"; do btrfs device scan --forget "$device" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
use_temporary_user_folders "$work/user"
export TMPDIR="$work/tmp"  # off the images: standard input's copy goes there
mkdir -p "$TMPDIR" "$work/live" "$work/cut"
export LC_ALL=C.UTF-8
# A sanitized build's runtime wants to be loaded first; the preloaded library only watches calls.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export NFD_TEST_PASSWORD="cut mid-save"

# The old text, longer than the new one (so that a rewrite in place must cut it short), and the new
# one, in several of the program's pieces, encoded.
seq -f "old line %g, as it was before the save, a little longer than a new line" 60000 > "$work/old.txt"
seq -f "new line %07g of the decoded text, which a cut must not lose" 40000 > "$work/new.txt"
openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass env:NFD_TEST_PASSWORD \
    -in "$work/new.txt" -out "$work/new.txt.enc" || { echo "cannot encode the test file"; exit 1; }
new_length=$(stat -c %s "$work/new.txt")

# ---------------------------------------------------------------------------------------------------
# Images

# Each file system: its image's size, how it is made, and how it is mounted for the saves.
declare -A image_size=([ext4]=64M [xfs]=300M [btrfs]=128M)
declare -A mkfs_tool=([ext4]="mkfs.ext4:e2fsprogs" [xfs]="mkfs.xfs:xfsprogs" [btrfs]="mkfs.btrfs:btrfs-progs")
declare -A live_options=([ext4]="commit=600" [xfs]="defaults" [btrfs]="commit=600,nodiscard")

make_file_system() { # make_file_system FS IMAGE
    case "$1" in
        # (every inode table written now: no initialisation in the background)
        ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0,nodiscard "$2" ;;
        xfs) mkfs.xfs -q -f -K "$2" ;;
        btrfs) mkfs.btrfs -q -f -K "$2" ;;
    esac
}

# The reason the file system cannot be used here, or nothing.
unavailable() {
    local tool=${mkfs_tool[$1]%%:*}
    command -v "$tool" >/dev/null || { echo "no $tool (${mkfs_tool[$1]#*:})"; return; }
    [ "$1" != btrfs ] || command -v btrfs >/dev/null || { echo "no btrfs (btrfs-progs)"; return; }
    command -v xfs_io >/dev/null || { echo "no xfs_io (xfsprogs)"; return; }
    grep -qw "$1" /proc/filesystems || ! command -v modprobe >/dev/null || modprobe "$1" 2>/dev/null
    grep -qw "$1" /proc/filesystems || echo "the kernel has no $1"
}

# mount_image FS IMAGE POINT OPTIONS: mounts the image through a loop device; says why when it cannot.
mount_image() {
    timeout 60 mount -t "$1" -o "loop,$4" "$2" "$3" 2>"$work/mount.log" ||
        { echo "  $2 does not mount: $(tr '\n' ' ' < "$work/mount.log")"; return 1; }
    mounted+=("$3")
    [ "$1" != btrfs ] || btrfs_devices+=("$(findmnt -n -o SOURCE "$3")")
}

# unmount FS POINT: unmounts it (its loop device detaches), and has Btrfs forget the device, so that
# another copy of the file system may be mounted.
unmount() {
    local device
    device=$(findmnt -n -o SOURCE "$2")
    timeout 60 umount "$2" || { echo "  cannot unmount $2"; return 1; }
    local point still=()
    for point in "${mounted[@]}"; do [ "$point" = "$2" ] || still+=("$point"); done
    mounted=("${still[@]}")
    [ "$1" != btrfs ] || btrfs device scan --forget "$device" 2>/dev/null
}

# make_template FS: the image every case starts from, with each save's folder as it is before it.
make_template() {
    local image="$work/$1.img" live="$work/live"
    truncate -s "${image_size[$1]}" "$image"
    make_file_system "$1" "$image" >"$work/mkfs.log" 2>&1 ||
        { echo "  mkfs: $(tr '\n' ' ' < "$work/mkfs.log")"; return 1; }
    mount_image "$1" "$image" "$live" defaults || return 1
    mkdir "$live/new" "$live/existing" "$live/linked" "$live/own"
    cp "$work/old.txt" "$live/existing/out.txt"
    cp "$work/old.txt" "$live/linked/out.txt"
    ln "$live/linked/out.txt" "$live/linked/other-name.txt"
    cp "$work/new.txt.enc" "$live/own/in.enc"
    unmount "$1" "$live"
}

# The device's writes, discards and requests in flight: unchanged across a copy, the copy is the
# device as it was at one moment.
device_activity() { awk '{ print $5, $7, $9, $12, $14 }' "/sys/block/${1#/dev/}/stat"; }

# cut_image DEVICE IMAGE COPY: copies the image of the device when the device stands still.
cut_image() {
    local before after
    for _ in $(seq 100); do
        before=$(device_activity "$1")
        if [ "$(echo "$before" | cut -d' ' -f3)" -eq 0 ]; then
            cp --sparse=always "$2" "$3"
            after=$(device_activity "$1")
            [ "$before" != "$after" ] || return 0
        fi
        sleep 0.1
    done
    echo "  $1 never stood still for a copy in 10 s"
    return 1
}

# ---------------------------------------------------------------------------------------------------
# The saves

declare -A save_name=([new]="a new file" [existing]="an existing file replaced by rename"
                      [linked]="a file with two names rewritten in place" [own]="a save over its own input")
declare -A target_name=([new]=out.txt [existing]=out.txt [linked]=out.txt [own]=in.enc)
declare -A old_text=([new]="" [existing]="$work/old.txt" [linked]="$work/old.txt" [own]="$work/new.txt.enc")

pid=""
feeder=""
# start_save SAVE STOP: starts the save in the live file system, stopping before the call STOP
# (KIND:K; none when empty), its calls noted in $work/calls.
start_save() {
    local folder="$work/live/$1" stop=$2
    rm -f "$work/calls" "$work/pipe"
    # (Ended with the test, however it ends: a stopped program would keep its mounts.)
    local run=(setpriv --pdeathsig KILL env LD_PRELOAD="$stopper" NFD_CALL_LOG="$work/calls"
               NFD_STOP_BEFORE="$stop" "$decode" --quiet --force --password-env NFD_TEST_PASSWORD
               -o "$folder/${target_name[$1]}")
    if [ "$1" = own ]; then
        mkfifo "$work/pipe"
        cat "$folder/in.enc" > "$work/pipe" &
        feeder=$!
        running+=("$feeder")
        "${run[@]}" - < "$work/pipe" 2>"$work/stderr" &
    else
        "${run[@]}" "$work/new.txt.enc" 2>"$work/stderr" &
    fi
    pid=$!
    running+=("$pid")
}

# wait_for_stop: waits up to 60 s for the save's program to stop or end; sets `state` to "stopped",
# to its exit status, or to "timeout".
wait_for_stop() {
    local now
    for _ in $(seq 600); do
        now=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
        [ "$now" != T ] || { state=stopped; return; }
        if [ -z "$now" ] || [ "$now" = Z ]; then end_save; return; fi
        sleep 0.1
    done
    state=timeout
}

# end_save: ends the program when it is stopped or did not end in time, and sets `state` to its exit
# status; the feeder of its standard input then ends by itself (its pipe has no reader).
end_save() {
    [ "${state:-}" != stopped ] && [ "${state:-}" != timeout ] || kill -9 "$pid"
    wait "$pid" 2>/dev/null
    state=$?
    [ -z "$feeder" ] || wait "$feeder" 2>/dev/null
    running=()
    feeder=""
}

# describe FILE: its length and first line, for a failure's message.
describe() {
    if [ -e "$1" ]; then
        echo "$(stat -c %s "$1") bytes, first line \"$(head -c 80 "$1" | head -n 1 | tr -c '[:print:]' '?')\""
    else
        echo "absent"
    fi
}

# is_old FILE OLD: FILE holds OLD's bytes (is absent when OLD is empty).
is_old() { if [ -z "$2" ]; then [ ! -e "$1" ]; else cmp -s "$1" "$2"; fi; }
is_new() { cmp -s "$1" "$work/new.txt"; }

# check_cut SAVE ENDED: what the mounted copy holds of the save's folder; ENDED (1) when the program
# had ended with status 0: then only the whole new text will do, and nothing else.
check_cut() {
    local save=$1 ended=$2 folder="$work/cut/$1" ok=0 entry staged_whole=0 staging=""
    local target="$folder/${target_name[$1]}"
    while IFS= read -r entry; do
        case "$entry" in
            "${target_name[$save]}") continue ;;
            other-name.txt) [ "$save" = linked ] && continue ;;
        esac
        if [ "$ended" -eq 0 ] && [[ $entry == *.nfd-new-* ]] && is_new "$folder/$entry"; then
            staged_whole=1
        elif [ "$ended" -eq 0 ] && [ "$save" = linked ] && [[ $entry == *.nfd-* ]] && [[ $entry != *.nfd-new-* ]]; then
            staging=$entry  # the staged copy, under a name of its own until it is whole
        else
            echo "  left behind: $entry, $(describe "$folder/$entry")"; ok=1
        fi
    done < <(ls -A "$folder")
    if [ "$ended" -eq 1 ]; then
        is_new "$target" || { echo "  after exit status 0 the target is not the whole new text: $(describe "$target")"; ok=1; }
    elif ! is_old "$target" "${old_text[$save]}" && ! is_new "$target"; then
        if [ "$staged_whole" -eq 1 ]; then
            echo "  (the target is neither old nor whole new; its staged copy holds the whole new text)"
        else
            echo "  the target is neither old nor whole new, and no staged copy holds the new text: $(describe "$target")"
            ok=1
        fi
    fi
    if [ -n "$staging" ] && ! is_old "$target" "${old_text[$save]}"; then
        echo "  left behind: $staging, $(describe "$folder/$staging"), with the target no longer old"; ok=1
    fi
    if [ "$save" = linked ] && [ "$(stat -c %i "$target" 2>/dev/null)" != "$(stat -c %i "$folder/other-name.txt" 2>/dev/null)" ]; then
        echo "  out.txt and other-name.txt are no longer one file"; ok=1
    fi
    return "$ok"
}

# cut_case FS SAVE STOP [HALF]: the save stopped before the call STOP (KIND:K), or run to its end
# when STOP is empty, then cut and checked. HALF: the target's first half written back first.
cut_case() {
    local fs=$1 save=$2 stop=$3 half=${4:-} image="$work/live.img" ok=0 ended=0 device
    cp --sparse=always "$work/$fs.img" "$image"
    mount_image "$fs" "$image" "$work/live" "${live_options[$fs]}" || return 1
    device=$(findmnt -n -o SOURCE "$work/live")
    state=""
    start_save "$save" "$stop"
    wait_for_stop
    case "$state" in
        stopped)
            if [ -n "$half" ]; then
                # (one flag a command: xfs_io keeps only the last one it is given)
                xfs_io -r -c "sync_range -w 0 $((new_length / 2))" -c "sync_range -a 0 $((new_length / 2))" \
                    "$work/live/$save/${target_name[$save]}" ||
                    { echo "  cannot write back half of the target"; ok=1; }
            fi
            cut_image "$device" "$image" "$work/cut.img" || ok=1
            end_save ;;
        0)
            [ -z "$stop" ] || { echo "  ended before the call $stop"; ok=1; }
            ended=1
            cut_image "$device" "$image" "$work/cut.img" || ok=1 ;;
        timeout)
            echo "  neither stopped nor ended within 60 s"; ok=1
            end_save ;;
        *)
            echo "  exit status $state"; sed 's/^/  program: /' "$work/stderr"; ok=1 ;;
    esac
    [ -z "$stop" ] || [ ! -s "$work/calls" ] || echo "  (stopped before: $(tail -n 1 "$work/calls"))"
    unmount "$fs" "$work/live" || return 1
    [ "$ok" -eq 0 ] || return 1
    mount_image "$fs" "$work/cut.img" "$work/cut" defaults || return 1
    check_cut "$save" "$ended" || ok=1
    unmount "$fs" "$work/cut" || ok=1
    return "$ok"
} 2>>"$work/shell-notices"  # (the shell's reports of its jobs ended by SIGKILL say nothing new)

# cut_state DESCRIPTION FS SAVE STOP [HALF]: one state checked (cut_case), and counted.
states=0
cut_state() {
    states=$((states + 1))
    check "$1" cut_case "${@:2}"
}

# cut_cases FS SAVE: the save cut after its end, then before each of its calls in turn.
cut_cases() {
    local fs=$1 save=$2 what="$1, ${save_name[$2]}" kind calls k
    cut_state "$what: cut right after exit status 0" "$fs" "$save" ""
    cp "$work/calls" "$work/calls-of-$save" 2>/dev/null
    check "$what: its calls noted" test -s "$work/calls-of-$save"
    [ -s "$work/calls-of-$save" ] || return
    echo "  its calls: $(cut -d' ' -f2- "$work/calls-of-$save" | sed "s|$work/live/||g" | paste -sd ';' | sed 's/;/; /g')"
    for kind in flush rename link truncate remove; do
        calls=$(grep -c "^$kind " "$work/calls-of-$save")
        for k in $(seq "$calls"); do
            cut_state "$what: cut before $kind call $k" "$fs" "$save" "$kind:$k"
            [ "$save" != linked ] || [ "$kind" != truncate ] ||
                cut_state "$what: cut before $kind call $k, the target's first half written back" \
                    "$fs" "$save" "$kind:$k" half
        done
    done
}

tested=0
for fs in ext4 xfs btrfs; do
    reason=$(unavailable "$fs")
    if [ -z "$reason" ] && ! make_template "$fs" > "$work/template.log"; then
        reason=$(cat "$work/template.log")
    fi
    if [ -n "$reason" ]; then
        echo "skipped: $fs ($reason)"
        continue
    fi
    states=0
    SECONDS=0
    for save in new existing linked own; do
        cut_cases "$fs" "$save"
    done
    echo "$fs: $states states checked in $SECONDS s"
    tested=$((tested + 1))
    rm -f "$work/$fs.img"
done
[ "$tested" -gt 0 ] || { echo "skipped: no file system could be used"; exit 77; }
report_checks
