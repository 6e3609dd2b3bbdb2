# e2e_common.sh - what the end-to-end scripts of dpxquogui share. Sourced as
#   source e2e_common.sh NAME DPXQUOGUI XDND_SOURCE SAMPLES
# after setting `timeout` (seconds for any one thing to happen). Sets gui,
# tool, samples, title and work (a fresh directory with run/ in it, removed
# at exit), and defines the helpers below. The program runs in the current
# directory and writes out.txt and err.txt there.

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
gui=$(realpath "$2")
tool=$(realpath "$3")
samples=$(realpath "$4")
title="DPX Quorvelix"

work=$(mktemp -d -t "$1.XXXXXX")
mkdir -p "$work/run"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in out.txt err.txt; do
        [ -f "$work/run/$f" ] && { echo "--- $f" >&2; tail -n 40 "$work/run/$f" >&2; }
    done
    exit 1
}

# eventually COMMAND...: runs COMMAND every 0.1 s until it succeeds, while
# the program runs; fails after the time-out.
eventually() {
    local end=$((SECONDS + timeout))
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || return 1
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

has_line() { grep -Fxq -- "$1" out.txt; }

# real_dir DIR: makes DIR (and its parents) and prints its path without
# symbolic links, as the program reports paths.
real_dir() { mkdir -p "$1" && (cd "$1" && pwd -P); }

# at_least N X0 Y0 X1 Y1 R G B: the area of the window shows the colour at
# N pixels or more.
at_least() {
    local n=$1 count
    shift
    count=$("$tool" count "$title" "$@") || return 1
    ((count >= n))
}

# start ARG...: starts dpxquogui in the current directory and waits for its
# window.
start() {
    # DPXQ_KEEP_LOADED, set by the sanitizer build, names a library that keeps
    # the OpenGL driver mapped after use, so that the leak check at exit still
    # sees the driver's own references to its memory. Under ThreadSanitizer
    # the races inside the software OpenGL driver are not ours.
    LD_PRELOAD=${DPXQ_KEEP_LOADED:-} ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$e2e_dir/tsan.supp \
        "$gui" "$@" >out.txt 2>err.txt &
    pid=$!
    "$tool" wait "$title" || fail "the window did not appear"
}

# stop: closes the main window as a window manager does; the program must
# end normally, with nothing on standard error.
stop() {
    "$tool" close "$title" || fail "close"
    local end=$((SECONDS + timeout)) status
    while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < end)) || fail "the program did not end after the window was closed"
        sleep 0.1
    done
    wait "$pid"
    status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -q '^Error' err.txt && fail "error lines on standard error"
}
