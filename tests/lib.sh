# shellcheck shell=bash
# Shell helpers for the test scripts: results, window look-ups and private user folders.
# Source it: source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

passed=0
failed=0

# check DESCRIPTION COMMAND...: runs the command and counts and prints its result.
check() {
    if "${@:2}"; then
        passed=$((passed + 1)); echo "ok: $1"
    else
        failed=$((failed + 1)); echo "FAILED: $1"
    fi
}

# Prints the counts; fails when a check failed.
report_checks() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# window_of PID TITLE_PATTERN [SECONDS]: the first visible window of the process whose title
# matches, waiting up to SECONDS (default 20); empty, and says what it waited for on standard error,
# when there is none. (--all: without it xdotool takes any window of the process, whatever its title.)
window_of() {
    local window seconds=${3:-20}
    window=$(timeout "$seconds" xdotool search --sync --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1)
    [ -n "$window" ] || echo "  no visible window of process $1 titled \"$2\" within $seconds s" >&2
    echo "$window"
}

# wait_for_content FILE: waits up to 10 s for FILE to hold something; says so when it does not.
wait_for_content() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    echo "  $1 still empty or missing after 10 s"
    return 1
}

# focus WINDOW: gives the window the keyboard focus, waiting up to 5 s for it (without a window
# manager the focus may never be reported as changed: then the keys still go to the window, which
# is the only one that takes them). Says so when the wait ran out.
focus() { timeout 5 xdotool windowfocus --sync "$1" || echo "  (focus of window $1 not confirmed within 5 s)"; }

# close_and_wait CLOSE_WINDOW WINDOW PID: asks the window to close until its process has ended (the
# window takes no input, a close included, while it works), for up to 20 s; returns the process's
# exit status, or 1 with a message when it did not end.
close_and_wait() {
    for _ in $(seq 20); do
        "$1" "$2" 2>/dev/null
        for _ in $(seq 10); do
            kill -0 "$3" 2>/dev/null || { wait "$3"; return; }
            sleep 0.1
        done
    done
    echo "  still running 20 s after the first request to close"
    kill -9 "$3"; wait "$3"
    return 1
}

# use_temporary_user_folders DIR: points HOME and the XDG folders into DIR (0700), so that the
# programs a test starts leave the user's home alone.
use_temporary_user_folders() {
    local variable name
    for variable in HOME:home XDG_CONFIG_HOME:config XDG_DATA_HOME:data XDG_CACHE_HOME:cache \
        XDG_RUNTIME_DIR:runtime; do
        name=${variable#*:}
        mkdir -p "$1/$name"
        chmod 0700 "$1/$name"
        export "${variable%%:*}=$1/$name"
    done
}
